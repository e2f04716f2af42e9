// A picture's size from its header alone, for the time a batch will take: a few
// small reads per file instead of decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/FileWalk.h"
#include "conversion/PictureFiles.h"

namespace tw::cli {

// Width x height as the header of the BMP, JPEG or GIF open on fd states it;
// nothing when the header cannot be read or makes no sense.
std::optional<uint64_t> HeaderPixels(int fd, PictureKind kind);

// The pixels each file of a batch will convert: 0 for what the target leaves as it
// is or what fails before reading; from the header where it can be read; otherwise
// from the file's size at the pixels per byte of the headers that could be read.
std::vector<uint64_t> EstimatedPixels(const std::vector<WalkedFile>& files, TargetFormat target);

}  // namespace tw::cli
