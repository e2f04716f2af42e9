#include "conversion/PictureFiles.h"

#include <algorithm>
#include <utility>

#include "conversion/Convert.h"

namespace tw {

namespace fs = std::filesystem;

std::optional<PictureKind> PictureKindForExtension(const std::string& upperExtension) {
  struct Row {
    const char* extension;
    PictureKind kind;
  };
  static constexpr Row kPictures[] = {
      {".BMP", PictureKind::Bmp},  {".JPG", PictureKind::Jpeg},  {".JPEG", PictureKind::Jpeg},
      {".JPE", PictureKind::Jpeg}, {".JFIF", PictureKind::Jpeg}, {".GIF", PictureKind::Gif},
  };
  for (const Row& row : kPictures)
    if (upperExtension == row.extension) return row.kind;
  return std::nullopt;
}

std::optional<PictureKind> PictureKindOf(const std::string& name) {
  return PictureKindForExtension(UpperExtension(name));
}

namespace {

// The lower-case partner of an upper-case letter of the Latin (Basic, Latin-1,
// Extended-A), Greek and Cyrillic blocks; every other code point is its own.
char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // U+00D7 is the multiplication sign
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return U'i';  // capital I with dot above
    if (c == 0x178) return 0xFF;  // capital Y with diaeresis
    const bool pairsFromEven = c < 0x138 || (c >= 0x14A && c < 0x178);
    const bool pairsFromOdd = (c >= 0x139 && c < 0x149) || (c >= 0x179 && c < 0x17F);
    if ((pairsFromEven && c % 2 == 0) || (pairsFromOdd && c % 2 == 1)) return c + 1;
    return c;
  }
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

// The name as case-folded code points. File names are bytes: a byte that does not
// start a well-formed UTF-8 sequence stands for itself, moved into the surrogate
// range where no decoded character lands, so the key stays one-to-one enough for
// the byte comparison to settle every tie.
std::u32string SortKey(const std::string& name) {
  std::u32string key;
  key.reserve(name.size());
  const auto* s = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    size_t length = 0;
    char32_t c = 0, least = 0;
    if (b < 0x80) {
      length = 1, c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07, least = 0x10000;
    }
    bool valid = length != 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    valid = valid && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid) {
      key.push_back(0xDC00 + b);
      ++i;
      continue;
    }
    key.push_back(FoldCase(c));
    i += length;
  }
  return key;
}

}  // namespace

bool PictureNameBefore(const std::string& a, const std::string& b) {
  const std::u32string ka = SortKey(a), kb = SortKey(b);
  if (ka != kb) return ka < kb;
  return a < b;
}

void SortPictureNames(std::vector<std::string>& names) {
  // Keys made once per name, not once per comparison.
  std::vector<std::pair<std::u32string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(SortKey(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

FolderListing ListFolder(const fs::path& folder) {
  FolderListing listing;
  std::error_code& error = listing.error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code ignored;
    if (fs::is_directory(it->symlink_status(ignored))) {
      listing.folders.push_back(std::move(name));
      continue;
    }
    // A link to a file counts as the file; devices, pipes and sockets are no pictures.
    if (PictureKindOf(name) && fs::is_regular_file(it->status(ignored)))
      listing.pictures.push_back(std::move(name));
  }
  if (error) return {{}, {}, error};
  SortPictureNames(listing.pictures);
  SortPictureNames(listing.folders);
  return listing;
}

}  // namespace tw
