// How a batch encodes its outputs, beyond the target format. The defaults write
// exactly what the window writes.
#pragma once

#include <optional>

namespace tw {

struct ConvertSettings {
  // JPEG quality, 1 to 100; unset: the JPEG object's default (90).
  std::optional<int> jpegQuality;
  // Turn a JPEG upright by its EXIF orientation before encoding it again.
  bool autoOrient = false;
  // Reduce true-colour pictures to the web palette with error diffusion instead of
  // mapping each pixel on its own.
  bool dither = false;
  // A reader warning (a damaged picture) fails the file, before anything is saved.
  bool strict = false;
  // Leave an output that is a regular file at least as new as its input as it is.
  bool update = false;
  // Never replace an existing output, not even one that appears during the save.
  bool noClobber = false;
};

}  // namespace tw
