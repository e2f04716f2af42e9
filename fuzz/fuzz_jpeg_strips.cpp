// The strip encoder against the whole-picture compressor on pictures made from the
// input: they must write the same bytes. The first eight bytes choose the size,
// the MCU layout, 24-bit or indexed pixels, the quality, the strips and the
// threads; the rest, repeated, are the pixels (indexed: first the palette). An
// indexed picture must also compress to the bytes of its rows widened to 24 bits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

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
  const bool indexed = data[4] / 5 % 2;
  const uint8_t* pixels = data + 8;
  const size_t count = size - 8;
  size_t at = 0;
  auto next = [&] {
    const uint8_t b = count ? pixels[at] : 0;
    if (count && ++at == count) at = 0;
    return b;
  };
  if (indexed) {
    tw::TLogPalette palette(1 + size_t(next()));
    for (tw::TPaletteEntry& e : palette) e = {next(), next(), next(), 0};
    picture.SetPixelFormat(tw::TRasterFormat::rf8Bit);
    picture.SetPalette(tw::MakePalette(std::move(palette)));
  } else {
    picture.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  }
  picture.SetSize(width, height);
  const int rowBytes = indexed ? width : 3 * width;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < rowBytes; ++x) row[x] = next();
  }

  tw::TByteBuffer whole;
  tw::jpeg::CompressRows(picture, 0, height, setup, whole);
  if (indexed) {
    tw::jpeg::CompressSetup widen = setup;
    widen.widenIndexed = true;
    tw::TByteBuffer widened;
    tw::jpeg::CompressRows(picture, 0, height, widen, widened);
    if (widened != whole) Mismatch("indexed rows against the same rows widened");
  }
  const std::optional<tw::TByteBuffer> joined =
      tw::jpeg::EncodeInStrips(picture, setup, strips, threads);
  if (!joined) Mismatch("the strips were not joined");
  if (*joined != whole) Mismatch("bytes");
  return 0;
}
