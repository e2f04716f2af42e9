// Turns the command line's files and folders into the pictures of a batch.
#pragma once

#include <string>
#include <vector>

#include "conversion/Convert.h"

namespace tw::cli {

struct WalkedFile {
  BatchItem item;
  std::string display;  // the name messages use: as given, or folder argument + '/' + name
  uint64_t bytes = 0;   // the input's size, for the time-left estimate
};

// Each argument in order. A folder (a link given by name is followed) stands for
// the pictures the window's file list shows in it, in the list's order (ListFolder).
// With recursive, each folder's subfolders follow its files, in the same order,
// except folders named "converted", hidden folders and links to folders. A folder
// that cannot be read becomes an entry that fails in its place. Anything else is a
// file.
std::vector<WalkedFile> WalkArguments(const std::vector<std::string>& arguments, bool recursive);

// The folder could not be read.
inline constexpr const char* CannotReadFolder = "Cannot read folder";

}  // namespace tw::cli
