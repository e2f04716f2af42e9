// The EXIF orientation of a JPEG file's first segments, and turning a small raster
// by whatever orientation comes out: the reader must stay inside the bytes it is
// given, and every orientation must fill the whole turned raster.
#include <cstdint>
#include <span>

#include "raster/Bitmap.h"
#include "raster/Orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int orientation = tw::ExifOrientation(std::span<const uint8_t>(data, size));
  if (orientation < 1 || orientation > 8) __builtin_trap();
  if (size < 2) return 0;

  // Formats and sizes from the first two bytes, pixels from the rest.
  static constexpr tw::TRasterFormat kFormats[] = {
      tw::TRasterFormat::rf1Bit, tw::TRasterFormat::rf8Bit, tw::TRasterFormat::rf16Bit,
      tw::TRasterFormat::rf24Bit, tw::TRasterFormat::rf32Bit};
  tw::TBitmap raster;
  raster.SetPixelFormat(kFormats[data[0] % 5]);
  const int width = 1 + data[0] / 5 % 40, height = 1 + data[1] % 40;
  raster.SetSize(width, height);
  size_t at = 2;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raster.ScanLine(y);
    for (int64_t x = 0; x < raster.RowBytes(); ++x) row[x] = at < size ? data[at++] : uint8_t(x);
  }
  tw::OrientUpright(raster, orientation);
  const bool turned = orientation >= 5;
  if (raster.Width() != (turned ? height : width) || raster.Height() != (turned ? width : height))
    __builtin_trap();
  uint32_t sum = 0;
  for (int y = 0; y < raster.Height(); ++y)
    for (int64_t x = 0; x < raster.RowBytes(); ++x) sum += raster.ConstScanLine(y)[x];
  return sum == 0xFFFFFFFF ? 1 : 0;
}
