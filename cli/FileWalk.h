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
  // Why the entry is left as it is without being read (item.leaveAlone), for the user.
  std::string leftAloneReason;
};

// Each argument in order. A folder (a link given by name is followed) stands for
// the pictures the window's file list shows in it, in the list's order (ListFolder).
// With recursive, each folder's subfolders follow its files, in the same order,
// except folders named "converted", hidden folders and links to folders. A link to
// a file inside a folder counts as that file only when it belongs to the user
// running the batch; another user's link is left alone, with the reason. A folder
// or entry that cannot be examined, and an argument that does not exist, become
// entries that fail in their place with the system's reason. Anything else is a
// file.
//
// With an outputDir, every picture's output goes under it (BatchItem::output): a
// folder argument's pictures into outputDir itself, those of its subfolders into
// the same subfolders there, a file argument into outputDir. The walk never enters
// outputDir, so its outputs are not converted again.
std::vector<WalkedFile> WalkArguments(const std::vector<std::string>& arguments, bool recursive,
                                      const std::string& outputDir = "");

// Pictures whose output would be the same file as that of a picture before them
// (the mirrors of two arguments overlap): each fails in its place, naming the
// first, so that no output of the batch replaces another. One picture named twice
// is no such pair: it converts each time, as without an output folder.
void RefuseSharedOutputs(std::vector<WalkedFile>& files, TargetFormat target);

// The folder could not be read.
inline constexpr const char* CannotReadFolder = "Cannot read folder";
// Why another user's link inside a folder is not followed.
inline constexpr const char* ForeignLink = "a symbolic link owned by another user";
// Why a picture's output is refused when an earlier one has it; the display name follows.
inline constexpr const char* SharedOutput = "also the output of ";

}  // namespace tw::cli
