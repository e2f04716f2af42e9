// A 24-bit picture of ramps with fine noise, about as hard for a JPEG coder as a
// photo, made in memory so the benchmarks need no files.
#pragma once

#include <cstdint>

#include "raster/Bitmap.h"

namespace tw::bench {

inline void MakeTexturedPicture(TBitmap& b, int width, int height) {
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(width, height);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto n = static_cast<uint8_t>((noise >> 16) & 15);
      row[3 * x] = static_cast<uint8_t>((x >> 3) + n);
      row[3 * x + 1] = static_cast<uint8_t>((y >> 3) + n);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) >> 4) + n);
    }
  }
}

}  // namespace tw::bench
