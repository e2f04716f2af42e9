// BMP reader fuzz target: load, read the corner pixels one by one, then every
// pixel through the conversion to 24-bit (the row decoder) and save again.
#include <cstdint>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"

namespace {
// The reader's own limit keeps each run small: headers asking for more pixels are
// refused before anything is allocated, so time goes to headers, colour tables
// and run-length codes rather than to walking large rasters.
constexpr uint64_t kMaxPixels = uint64_t{1} << 14;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::SetPixelLimit(kMaxPixels);
  tw::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  tw::TBitmap bitmap;
  try {
    bitmap.LoadFromStream(stream);
  } catch (const tw::Exception&) {
    return 0;
  }
  uint32_t sum = 0;
  // One pixel at a time costs a decoder each, so only the corners are read so.
  if (bitmap.Width() > 0 && bitmap.Height() > 0)
    sum += bitmap.PixelColor(0, 0) + bitmap.PixelColor(bitmap.Width() - 1, bitmap.Height() - 1);
  bitmap.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  const int width = bitmap.Width(), height = bitmap.Height();
  for (int y = 0; width > 0 && y < height; ++y) {
    const uint8_t* row = bitmap.ConstScanLine(y);
    for (int x = 0; x < width * 3; ++x) sum += row[x];
  }
  tw::TMemoryStream out;
  bitmap.SaveToStream(out);
  return sum == 0xFFFFFFFF ? 1 : 0;
}
