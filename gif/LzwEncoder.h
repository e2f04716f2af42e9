// GIF image-data encoder: minimum code size byte, LZW codes in sub-blocks, terminator.
#pragma once

#include <cstdint>

namespace tw {

class TStream;

// Writes the whole image-data part of one frame. pixels holds width x height
// colour indices, rows from the top; every index must be below colorLimit.
void EncodeLZW(TStream& stream, uint8_t bitsPerPixel, int width, int height,
               const uint8_t* pixels, int colorLimit);

}  // namespace tw
