// The decoding half of the JPEG fuzz targets: one options byte picks the settings,
// so every output path (24-bit, quantised, ink conversion, scaling, fast DCT,
// smoothing) is reached, and every decoded byte is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace tw::fuzz {

inline void DecodeJpeg(std::vector<uint8_t> bytes, uint8_t options) {
  TMemoryStream stream(std::move(bytes));
  TJPEGImage jpeg;
  jpeg.Settings.Scale = static_cast<TJPEGScale>(options & 3);
  jpeg.Settings.OutputFormat = (options & 4) ? TJPEGPixelFormat::jf8Bit : TJPEGPixelFormat::jf24Bit;
  jpeg.Settings.Grayscale = (options & 8) != 0;
  jpeg.Settings.Performance =
      (options & 16) ? TJPEGPerformance::jpBestSpeed : TJPEGPerformance::jpBestQuality;
  jpeg.Settings.Smoothing = (options & 32) != 0;
  size_t warnings = 0;
  jpeg.WarningHandler = [&warnings](const TPersistent*, int, const std::string& message) {
    warnings += message.size();
  };
  try {
    jpeg.LoadFromStream(stream);
    const TBitmap& raster = jpeg.Bitmap();
    // Touch every pixel byte so a short row would show under the sanitizers.
    const int64_t rowBytes = (int64_t(raster.Width()) * raster.BitsPerPixel() + 7) / 8;
    volatile uint8_t sink = 0;
    for (int y = 0; y < raster.Height(); ++y) {
      const uint8_t* row = raster.ConstScanLine(y);
      for (int64_t i = 0; i < rowBytes; ++i) sink = sink ^ row[i];
    }
  } catch (const Exception&) {
  }
}

}  // namespace tw::fuzz
