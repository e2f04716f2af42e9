// The strip encoder against the whole-picture compressor on pictures made from the
// input: they must write the same bytes. The first eight bytes choose the size,
// the MCU layout, the quality, the strips and the threads; the rest, repeated,
// are the pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "raster/Bitmap.h"
#include "raster/JpegCodec.h"
#include "raster/JpegParallelEncode.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "strip encoding differs from the whole picture's: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // Up to 300x300: large enough for many strips, small enough to run fast.
  const int width = 1 + (data[0] | data[1] << 8) % 300;
  const int height = 1 + (data[2] | data[3] << 8) % 300;
  tw::jpeg::CompressSetup setup;
  static constexpr int kLayouts[][2] = {{2, 2}, {1, 1}, {2, 1}, {1, 2}, {0, 0}};
  const auto& layout = kLayouts[data[4] % 5];
  setup.grayscale = layout[0] == 0;
  if (!setup.grayscale) setup.lumaH = layout[0], setup.lumaV = layout[1];
  setup.quality = 1 + data[5] % 100;
  const int strips = 1 + data[6] % 16;
  const int threads = 1 + data[7] % 4;

  tw::TBitmap picture;
  picture.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  picture.SetSize(width, height);
  const uint8_t* pixels = data + 8;
  const size_t count = size - 8;
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < 3 * width; ++x) {
      row[x] = count ? pixels[at] : 0;
      if (count && ++at == count) at = 0;
    }
  }

  tw::TByteBuffer whole;
  tw::jpeg::CompressRows(picture, 0, height, setup, whole);
  const std::optional<tw::TByteBuffer> joined =
      tw::jpeg::EncodeInStrips(picture, setup, strips, threads);
  if (!joined) Mismatch("the strips were not joined");
  if (*joined != whole) Mismatch("bytes");
  return 0;
}
