// Loads and decodes arbitrary bytes as a JPEG. The last byte picks the decoding
// settings, so every output path (24-bit, quantised, ink conversion, scaling,
// fast DCT) is reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace {
// Keeps each run small: larger headers are refused before decoding.
constexpr int64_t kMaxPixels = int64_t(1) << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[size - 1];
  tw::TMemoryStream stream(std::vector<uint8_t>(data, data + size - 1));
  tw::TJPEGImage jpeg;
  jpeg.Settings.Scale = static_cast<tw::TJPEGScale>(options & 3);
  jpeg.Settings.OutputFormat =
      (options & 4) ? tw::TJPEGPixelFormat::jf8Bit : tw::TJPEGPixelFormat::jf24Bit;
  jpeg.Settings.Grayscale = (options & 8) != 0;
  jpeg.Settings.Performance =
      (options & 16) ? tw::TJPEGPerformance::jpBestSpeed : tw::TJPEGPerformance::jpBestQuality;
  jpeg.Settings.Smoothing = (options & 32) != 0;
  try {
    jpeg.LoadFromStream(stream);
    if (int64_t(jpeg.Width()) * jpeg.Height() > kMaxPixels) return 0;
    const tw::TBitmap& raster = jpeg.Bitmap();
    // Touch every pixel byte so a short row would show under the sanitizers.
    const int64_t bytes = (int64_t(raster.Width()) * raster.BitsPerPixel() + 7) / 8;
    volatile uint8_t sink = 0;
    for (int y = 0; y < raster.Height(); ++y) {
      const uint8_t* row = raster.ConstScanLine(y);
      for (int64_t i = 0; i < bytes; ++i) sink = sink ^ row[i];
    }
  } catch (const tw::Exception&) {
  }
  return 0;
}
