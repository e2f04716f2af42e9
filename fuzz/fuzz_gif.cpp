// GIF reader fuzz target: load, then build the first-frame raster and read every
// byte of it.
#include <cstdint>
#include <vector>

#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {
// Inputs whose screen or image descriptors ask for more than this many pixels
// are skipped, so the fuzzer does not run out of memory on sizes the reader
// itself accepts (a frame may hold up to 2 GB, and all frames stay in memory).
constexpr int64_t kMaxPixels = 4 << 20;

bool TooBig(const uint8_t* data, size_t size) {
  const int64_t screen = size >= 10 ? int64_t(tw::GetU16LE(data + 6)) * tw::GetU16LE(data + 8) : 0;
  if (screen > kMaxPixels) return true;
  // An image descriptor starts with 0x2C, or, after a stray byte where an
  // extension was expected, right after the 0x00 that ended the extension. Every
  // such place counts (cheap, and errs on the safe side); a frame of zero width or
  // height takes the screen's size.
  int64_t total = 0;
  for (size_t i = 13; i + 9 <= size; ++i) {
    if (data[i] != 0x2C && data[i - 1] != 0x00) continue;
    const int64_t pixels = int64_t(tw::GetU16LE(data + i + 5)) * tw::GetU16LE(data + i + 7);
    total += pixels == 0 ? screen : pixels;
    if (total > kMaxPixels) return true;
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
