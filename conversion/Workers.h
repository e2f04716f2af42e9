// The four conversion routines and the dispatch table that picks one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "conversion/AtomicSave.h"
#include "conversion/ConvertSettings.h"

namespace tw {

enum class TargetFormat;

enum class ConvertAction { Nothing, Wait, GifToJpg, JpgToGif, BmpToJpg, BmpToGif };

// Dispatch by upper-cased extension (PictureKindForExtension) and target.
ConvertAction ActionFor(const std::string& upperExtension, TargetFormat target);

// Reports a reader warning about the file being converted.
using WarningSink = std::function<void(const std::string& message)>;

// Each reads folder/name and writes output (OutputFor), atomically: a failure
// leaves no output behind and an old one untouched (with settings.noClobber an old
// one is never replaced: EOutputExists). Each
// returns the pixel count of the picture it converted (for throughput figures).
// Reader warnings go to warn (a BMP has none).
uint64_t GifToJpg(const std::filesystem::path& folder, const std::string& name,
                  const OutputFile& output, const WarningSink& warn,
                  const ConvertSettings& settings = {});
uint64_t JpgToGif(const std::filesystem::path& folder, const std::string& name,
                  const OutputFile& output, const WarningSink& warn,
                  const ConvertSettings& settings = {});
uint64_t BmpToJpg(const std::filesystem::path& folder, const std::string& name,
                  const OutputFile& output, const WarningSink& warn,
                  const ConvertSettings& settings = {});
uint64_t BmpToGif(const std::filesystem::path& folder, const std::string& name,
                  const OutputFile& output, const WarningSink& warn,
                  const ConvertSettings& settings = {});

}  // namespace tw
