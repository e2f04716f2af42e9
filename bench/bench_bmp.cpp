// BMP reading of a few-megapixel picture built in memory, and its conversion to 24-bit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "raster/Bitmap.h"
#include "raster/Stream.h"

namespace {

// 2048 x 1536, about 3.1 megapixels; the items processed below count pixels, so every format
// reports pixels per second.
constexpr int kWidth = 2048, kHeight = 1536;

tw::TMemoryStream MakeBmp(tw::TRasterFormat format) {
  tw::TBitmap b;
  b.SetPixelFormat(format);
  b.SetSize(kWidth, kHeight);
  // A fixed seed makes every run and every format read the same pseudo-random bytes.
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b.ScanLine(y);
    // Every byte of each row is noise, so an 8-bit raster's indices and a 16-bit raster's words
    // have no runs or pattern for the reader to profit from.
    for (int64_t i = 0; i < b.RowBytes(); ++i) {
      seed = seed * 1103515245 + 12345;
      row[i] = static_cast<uint8_t>(seed >> 16);
    }
  }
  tw::TMemoryStream s;
  b.SaveToStream(s);
  return s;
}

void ReadBmp(benchmark::State& state, tw::TRasterFormat format, bool to24) {
  tw::TMemoryStream bmp = MakeBmp(format);
  for (auto _ : state) {
    // Rewound each round, since loading reads from the current position and the previous round
    // left it at the end.
    bmp.SetPosition(0);
    tw::TBitmap b;
    b.LoadFromStream(bmp);
    // The conversion is inside the timed loop, so these cases measure reading plus widening to
    // 24-bit.
    if (to24) b.SetPixelFormat(tw::TRasterFormat::rf24Bit);
    // Touching the first row keeps the load from being optimised away.
    benchmark::DoNotOptimize(b.ConstScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_Read24Bit(benchmark::State& s) {
  ReadBmp(s, tw::TRasterFormat::rf24Bit, false);
}
void BM_Read8Bit(benchmark::State& s) {
  ReadBmp(s, tw::TRasterFormat::rf8Bit, false);
}
void BM_Read8BitTo24(benchmark::State& s) {
  ReadBmp(s, tw::TRasterFormat::rf8Bit, true);
}
void BM_Read16BitTo24(benchmark::State& s) {
  ReadBmp(s, tw::TRasterFormat::rf16Bit, true);
}

// From a file: the rows go from the file system straight into the raster.
void BM_ReadFile24Bit(benchmark::State& state) {
  tw::TMemoryStream bmp = MakeBmp(tw::TRasterFormat::rf24Bit);
  const std::string path =
      (std::filesystem::temp_directory_path() / "tarnwick-bench-24.bmp").string();
  {
    tw::TFileStream file(path, tw::TFileStream::Mode::Create);
    file.WriteBuffer(bmp.Memory(), bmp.Size());
    file.Close();
  }
  for (auto _ : state) {
    tw::TBitmap b;
    b.LoadFromFile(path);
    benchmark::DoNotOptimize(b.ConstScanLine(0));
  }
  // Removed only after all rounds have read it.
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

BENCHMARK(BM_ReadFile24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read8BitTo24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read16BitTo24)->Unit(benchmark::kMillisecond);

}  // namespace
