// Which files are pictures and the order they are listed in: one rule for the
// window's file list, the command line's folder walk and the dispatch of a batch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tw {

// The formats a batch reads.
enum class PictureKind { Bmp, Jpeg, Gif };

// The kind an upper-cased extension (".JPG") names, if it names a picture.
std::optional<PictureKind> PictureKindForExtension(const std::string& upperExtension);
// The kind a file name's last extension names, in any case.
std::optional<PictureKind> PictureKindOf(const std::string& name);

// The file list's order: names compared without regard to case (letters of the
// Latin, Greek and Cyrillic alphabets) by Unicode code point, then byte for byte,
// so the order is total and the same on every run and in both fronts.
bool PictureNameBefore(const std::string& a, const std::string& b);
void SortPictureNames(std::vector<std::string>& names);

// What a folder holds for the fronts: the pictures the file list shows (regular
// files and links to them, no dot-files) and the subfolders a walk may enter (no
// dot-folders, no links), both in the file list's order. A folder that cannot be
// read sets error.
struct FolderListing {
  std::vector<std::string> pictures;
  std::vector<std::string> folders;
  std::error_code error;
};
FolderListing ListFolder(const std::filesystem::path& folder);

}  // namespace tw
