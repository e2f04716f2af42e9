// Loads and decodes arbitrary bytes as a JPEG. The last byte picks the decoding
// settings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/JpegDecodeRun.h"
#include "raster/PixelLimit.h"

namespace {
// Keeps each run small: the decoder refuses larger pictures before allocating.
constexpr uint64_t kMaxPixels = uint64_t{1} << 18;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tw::SetPixelLimit(kMaxPixels);
  tw::fuzz::DecodeJpeg(std::vector<uint8_t>(data, data + size - 1), data[size - 1]);
  return 0;
}
