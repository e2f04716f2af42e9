// BMP reader fuzz target: load, then read every pixel through the row decoder and
// the conversion to 24-bit.
#include <cstdint>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {
// Headers asking for more than this are skipped, so the fuzzer does not run out
// of memory on sizes the reader itself would accept.
constexpr int64_t kMaxPixelBytes = 64 << 20;

bool TooBig(const uint8_t* data, size_t size) {
  if (size < 26) return false;
  const uint32_t headerSize = tw::GetU32LE(data + 14);
  int64_t width = 0, height = 0;
  if (headerSize == 12) {
    width = tw::GetU16LE(data + 18);
    height = tw::GetU16LE(data + 20);
  } else if (size >= 26) {
    width = static_cast<int32_t>(tw::GetU32LE(data + 18));
    height = static_cast<int32_t>(tw::GetU32LE(data + 22));
  }
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  // Run-length rasters hold 4 bytes a pixel plus an index byte.
  return width * height > kMaxPixelBytes / 5;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (TooBig(data, size)) return 0;
  tw::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  tw::TBitmap bitmap;
  try {
    bitmap.LoadFromStream(stream);
  } catch (const tw::Exception&) {
    return 0;
  }
  uint32_t sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) sum += bitmap.PixelColor(x, y);
  bitmap.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ConstScanLine(y);
    for (int x = 0; x < bitmap.Width() * 3; ++x) sum += row[x];
  }
  tw::TMemoryStream out;
  bitmap.SaveToStream(out);
  return sum == 0xFFFFFFFF ? 1 : 0;
}
