// JPEG decode and encode of a few-megapixel picture made in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "TexturedPicture.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/JpegCodec.h"
#include "raster/JpegParallelEncode.h"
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
  return out.CopyBytes();
}

void BM_JpegEncode(benchmark::State& state) {
  tw::TBitmap picture;
  MakePicture(picture);
  for (auto _ : state) benchmark::DoNotOptimize(Encode(picture));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);

// An 8-bit raster, as a GIF gives: rows are widened one at a time on the way in.
void BM_JpegEncode8Bit(benchmark::State& state) {
  tw::TBitmap wide;
  MakePicture(wide);
  tw::TBitmap picture;
  picture.SetPixelFormat(tw::TRasterFormat::rf8Bit);
  picture.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* in = wide.ConstScanLine(y);
    uint8_t* out = picture.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) out[x] = static_cast<uint8_t>(in[3 * x] ^ in[3 * x + 1]);
  }
  for (auto _ : state) benchmark::DoNotOptimize(Encode(picture));
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode8Bit)->Unit(benchmark::kMillisecond);

// A 9.2 MP photo-like picture (3840x2400) compressed whole on one thread (0) and in
// strips on 1, 2 and 4 threads: the bytes are the same, the time is what differs.
// Real time, as the strips run on threads of their own.
void BM_JpegEncodeLargeThreads(benchmark::State& state) {
  constexpr int kLargeWidth = 3840;
  constexpr int kLargeHeight = 2400;
  tw::TBitmap picture;
  tw::bench::MakeTexturedPicture(picture, kLargeWidth, kLargeHeight);
  const int threads = static_cast<int>(state.range(0));
  const tw::jpeg::CompressSetup setup = tw::jpeg::SetupFor(tw::TJPEGDefaults{});
  for (auto _ : state) {
    if (threads == 0) {
      tw::TByteBuffer out;
      tw::jpeg::CompressRows(picture, 0, kLargeHeight, setup, out);
      benchmark::DoNotOptimize(out.data());
    } else {
      benchmark::DoNotOptimize(tw::jpeg::EncodeInStrips(picture, setup, threads, threads));
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kLargeWidth} * kLargeHeight);
}
BENCHMARK(BM_JpegEncodeLargeThreads)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
