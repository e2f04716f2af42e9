// GIF reader fuzz target: load, then build the first-frame raster and read every
// byte of it.
#include <cstdint>
#include <vector>

#include "fuzz/GifInputLimits.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tw::fuzz::GifTooBig(data, size)) return 0;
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
