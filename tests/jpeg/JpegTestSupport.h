// Rasters and byte helpers shared by the JPEG tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace tw::test {

// A 24-bit raster whose colour at (x, y) is fn(x, y) as red, green, blue.
template <typename Fn>
void Fill24(TBitmap& b, int width, int height, Fn fn) {
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const TColor c = fn(x, y);
      row[3 * x] = static_cast<uint8_t>(ColorBlue(c));
      row[3 * x + 1] = static_cast<uint8_t>(ColorGreen(c));
      row[3 * x + 2] = static_cast<uint8_t>(ColorRed(c));
    }
  }
}

// Smooth colour ramps: JPEG keeps them within a few levels.
inline TColor Ramp(int x, int y) {
  return MakeColor(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
                   static_cast<uint8_t>(128 + (x - y)));
}

// Encodes a raster through a TJPEGImage and returns the file bytes.
inline std::vector<uint8_t> EncodeRaster(const TBitmap& raster) {
  TJPEGImage jpeg;
  jpeg.Assign(&raster);
  TMemoryStream out;
  jpeg.SaveToStream(out);
  return out.CopyBytes();
}

inline void LoadBytes(TJPEGImage& jpeg, const std::vector<uint8_t>& bytes) {
  TMemoryStream in(bytes);
  jpeg.LoadFromStream(in);
}

// Offset of the first marker 0xFF code, or npos.
inline size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t code) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
  return std::string::npos;
}

// Replaces the picture size in the frame header (baseline or progressive), so a
// few bytes of data claim any size.
inline void SetFrameSize(std::vector<uint8_t>& bytes, int width, int height) {
  size_t sof = FindMarker(bytes, 0xC0);
  if (sof == std::string::npos) sof = FindMarker(bytes, 0xC2);
  if (sof == std::string::npos || sof + 9 > bytes.size()) return;
  bytes[sof + 5] = uint8_t(height >> 8), bytes[sof + 6] = uint8_t(height);
  bytes[sof + 7] = uint8_t(width >> 8), bytes[sof + 8] = uint8_t(width);
}

// Largest channel difference between two rasters of the same size.
inline int MaxDifference(const TBitmap& a, const TBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TColor p = a.PixelColor(x, y), q = b.PixelColor(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
      }
    }
  return worst;
}

}  // namespace tw::test
