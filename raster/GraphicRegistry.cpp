/*
 * Keeps a process-wide list that maps lower-cased file extensions to factories for new, empty
 * image objects, with one mutex guarding every access. Registering replaces any entry for the same
 * extension, and lookups compare lower-cased keys. CreateGraphicForFile takes the last extension
 * of a path, strips its dot and looks it up, so the extension alone picks the image class.
 */
#include "raster/GraphicRegistry.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/RasterMessages.h"

namespace tw {

namespace {
struct Entry {
  std::string ext;  // lower case
  std::string description;
  GraphicFactory factory;
};

std::mutex registryLock;
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

// Folds only ASCII A to Z; every other byte, including non-ASCII letters, passes through
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

void RegisterFileFormat(std::string_view ext, std::string_view description,
                        GraphicFactory factory) {
  std::lock_guard lock(registryLock);
  auto& entries = Registry();
  const std::string key = Lower(ext);
  // Erasing first keeps at most one entry per key, so the reverse search in
  // CreateGraphicForExtension meets a single match.
  std::erase_if(entries, [&](const Entry& e) { return e.ext == key; });
  entries.push_back({key, std::string(description), std::move(factory)});
}

void UnregisterFileFormat(std::string_view ext) {
  std::lock_guard lock(registryLock);
  const std::string key = Lower(ext);
  std::erase_if(Registry(), [&](const Entry& e) { return e.ext == key; });
}

std::unique_ptr<TGraphic> CreateGraphicForExtension(std::string_view ext) {
  std::lock_guard lock(registryLock);
  const std::string key = Lower(ext);
  for (auto it = Registry().rbegin(); it != Registry().rend(); ++it)
    if (it->ext == key) return it->factory();
  return nullptr;
}

std::unique_ptr<TGraphic> CreateGraphicForFile(const std::string& path) {
  // extension() keeps the dot and takes only the last one: "a.tar.JPG" gives ".JPG", then "JPG",
  // looked up as "jpg"; a path without an extension fails below with an empty name.
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  auto graphic = ext.empty() ? nullptr : CreateGraphicForExtension(ext);
  if (!graphic) throw EInvalidGraphic(FormatMessage(msg::UnknownExtension, ext));
  return graphic;
}

void RegisterRasterFormats() {
  RegisterFileFormat("bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); });
  // Every name a JPEG goes by, so a picture the file list shows also opens.
  for (const char* ext : {"jpeg", "jpg", "jpe", "jfif"})
    RegisterFileFormat(ext, "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
}

}  // namespace tw
