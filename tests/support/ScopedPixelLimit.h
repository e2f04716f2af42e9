// Sets the process-wide pixel limit for the span of a test and restores the default.
#pragma once

#include <cstdint>

#include "raster/PixelLimit.h"

namespace tw::test {

class ScopedPixelLimit {
 public:
  explicit ScopedPixelLimit(uint64_t pixels) { SetPixelLimit(pixels); }
  ~ScopedPixelLimit() { SetPixelLimit(DefaultPixelLimit); }
  ScopedPixelLimit(const ScopedPixelLimit&) = delete;
  ScopedPixelLimit& operator=(const ScopedPixelLimit&) = delete;
};

}  // namespace tw::test
