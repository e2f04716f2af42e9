// JPEG decode and encode of a few-megapixel picture made in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "TexturedPicture.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;

void MakePicture(tw::TBitmap& b) {
  tw::bench::MakeTexturedPicture(b, kWidth, kHeight);
}

std::vector<uint8_t> Encode(const tw::TBitmap& picture) {
  tw::TJPEGImage jpeg;
  jpeg.Assign(&picture);
  tw::TMemoryStream out;
  jpeg.SaveToStream(out);
  return out.Bytes();
}

void BM_JpegEncode(benchmark::State& state) {
  tw::TBitmap picture;
  MakePicture(picture);
  for (auto _ : state) benchmark::DoNotOptimize(Encode(picture));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);

void BM_JpegDecode(benchmark::State& state) {
  tw::TBitmap picture;
  MakePicture(picture);
  const std::vector<uint8_t> bytes = Encode(picture);
  for (auto _ : state) {
    tw::TMemoryStream in(bytes);
    tw::TJPEGImage jpeg;
    jpeg.LoadFromStream(in);
    benchmark::DoNotOptimize(jpeg.Bitmap().ConstScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);

}  // namespace
