#include "gif/NetscapeColorLookup.h"

#include <cstddef>

namespace tw {

TColorMatch TNetscapeColorLookup::MatchColor(uint8_t red, uint8_t green, uint8_t blue) const {
  return TColorMatch{IndexOf(red, green, blue), static_cast<uint8_t>(51 * Level(red)),
                     static_cast<uint8_t>(51 * Level(green)),
                     static_cast<uint8_t>(51 * Level(blue))};
}

void TNetscapeColorLookup::MapRow(const uint8_t* bgr, uint8_t* indices, int start, int step,
                                  int count) const {
  const uint8_t* src = bgr + static_cast<std::ptrdiff_t>(start) * 3;
  uint8_t* dst = indices + start;
  const std::ptrdiff_t srcStep = static_cast<std::ptrdiff_t>(step) * 3;
  for (int i = 0; i < count; ++i) {
    *dst = IndexOf(src[2], src[1], src[0]);
    src += srcStep;
    dst += step;
  }
}

}  // namespace tw
