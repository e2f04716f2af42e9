// GIF reader fuzz target: load, then build the first-frame raster and read every
// byte of it.
#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {
// Inputs whose screen or any image descriptor asks for more than this many
// pixels are skipped, so the fuzzer does not run out of memory on sizes the
// reader itself accepts.
constexpr int64_t kMaxPixels = 16 << 20;

bool TooBig(const uint8_t* data, size_t size) {
  if (size >= 10 && int64_t(tw::GetU16LE(data + 6)) * tw::GetU16LE(data + 8) > kMaxPixels)
    return true;
  // Every 0x2C might start an image descriptor (cheap, and errs on the safe side).
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0x2C) continue;
    if (int64_t(tw::GetU16LE(data + i + 5)) * tw::GetU16LE(data + i + 7) > kMaxPixels) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TooBig(data, size)) return 0;
  tw::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  tw::TGIFImage image;
  try {
    image.LoadFromStream(stream);
  } catch (const tw::Exception&) {
    // Frames read before the failure stay; they are drawn below.
  }
  uint32_t sum = 0;
  try {
    tw::TBitmap* raster = image.FirstFrameRaster();
    if (raster == nullptr) return 0;
    for (int y = 0; y < raster->Height(); ++y) {
      const uint8_t* row = raster->ConstScanLine(y);
      for (int64_t x = 0; x < raster->RowBytes(); ++x) sum += row[x];
    }
  } catch (const tw::Exception&) {
    return 0;
  }
  return sum == 0xFFFFFFFF ? 1 : 0;
}
