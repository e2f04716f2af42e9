/*
 * Fills the 216 cube entries with red varying slowest and blue fastest, flags zero, then appends
 * the tail unchanged.
 */
#include "raster/WebPalette.h"

namespace tw {

TLogPalette WebCubeEntries(std::span<const TPaletteEntry> tail) {
  TLogPalette entries;
  entries.reserve(216 + tail.size());
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back({uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b), 0});
  entries.insert(entries.end(), tail.begin(), tail.end());
  return entries;
}

}  // namespace tw
