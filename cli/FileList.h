// --files-from: the names of a batch read from a file or standard input.
#pragma once

#include <string>
#include <vector>

namespace tw::cli {

// Appends to paths each name the list holds, one per line, or ended by NUL bytes
// with nulSeparated (for find -print0). "-" reads standard input. Names are taken
// as they stand (spaces, leading dashes, with NUL ends also line ends); empty ones
// are dropped. Returns false with error set to a one-line reason when the list
// cannot be read.
bool ReadFileList(const std::string& source, bool nulSeparated, std::vector<std::string>& paths,
                  std::string& error);

}  // namespace tw::cli
