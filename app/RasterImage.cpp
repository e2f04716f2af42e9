#include "app/RasterImage.h"

#include <cstring>

#include "raster/Bitmap.h"
#include "raster/Errors.h"

namespace tw {

namespace {

bool IsBgrx32(const TBitmap& bitmap) {
  const TRasterFormat format = bitmap.PixelFormat();
  return (format == TRasterFormat::rf32Bit || format == TRasterFormat::rfDevice) &&
         bitmap.BitsPerPixel() == 32;
}

// Our 32-bit rows are blue, green, red, reserved: QImage's RGB32 layout on a
// little-endian machine once the reserved byte reads as opaque.
void CopyBgrxRows(const TBitmap& bitmap, QImage& image) {
  const int width = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.ConstScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x, src += 4)
      dst[x] = 0xFF000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
  }
}

}  // namespace

void CopyToQImage(const TBitmap& bitmap, QImage& image) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0 || bitmap.Empty()) {
    image = QImage();
    return;
  }
  if (image.size() != QSize(width, height) || image.format() != QImage::Format_RGB32) {
    image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory();
  }
  if (IsBgrx32(bitmap)) {
    CopyBgrxRows(bitmap, image);
    return;
  }
  // Other formats (pictures shown without a surface of ours) are converted once
  // through a shared copy; the source stays as it is.
  TBitmap wide;
  wide.Assign(&bitmap);
  wide.SetPixelFormat(TRasterFormat::rf32Bit);
  CopyBgrxRows(wide, image);
}

}  // namespace tw
