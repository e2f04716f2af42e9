// The four conversion routines and the dispatch table that picks one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tw {

class ConvertHost;

enum class ConvertAction { Nothing, Wait, GifToJpg, JpgToGif, BmpToJpg, BmpToGif };

// Dispatch by upper-cased extension (".GIF", ".JPG", ".BMP") and target (0 JPEG, 1 GIF).
ConvertAction ActionFor(const std::string& upperExtension, int target);

// Reports a reader warning about the file being converted.
using WarningSink = std::function<void(const std::string& message)>;

// Each reads folder/name and writes folder/converted/name + ".jpg" or ".gif",
// atomically: a failure leaves no output behind and an old one untouched.
void GifToJpg(const std::filesystem::path& folder, const std::string& name,
              const WarningSink& warn);
void JpgToGif(const std::filesystem::path& folder, const std::string& name,
              const WarningSink& warn);
void BmpToJpg(const std::filesystem::path& folder, const std::string& name);
void BmpToGif(const std::filesystem::path& folder, const std::string& name);

}  // namespace tw
