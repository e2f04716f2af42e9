// Raster to GIF speed: web-palette reduction and LZW encoding of a photo-like
// raster, in megapixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "gif/ColorReduction.h"
#include "gif/LzwEncoder.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"

namespace {

constexpr int kWidth = 2400;
constexpr int kHeight = 1600;  // 3.84 megapixels

// Smooth gradients with shading and sensor-like noise: long runs are rare, as in
// a photo, so the string table fills and clears often.
const tw::TBitmap& PhotoRaster() {
  static const std::unique_ptr<tw::TBitmap> raster = [] {
    auto bitmap = std::make_unique<tw::TBitmap>();
    bitmap->SetPixelFormat(tw::TRasterFormat::rf24Bit);
    bitmap->SetSize(kWidth, kHeight);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const double shade = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.006);
        auto channel = [&](double base) {
          return static_cast<uint8_t>(std::clamp(base * shade + noise(rng), 0.0, 255.0));
        };
        row[3 * x + 0] = channel(80 + 150.0 * y / kHeight);
        row[3 * x + 1] = channel(200 - 120.0 * x / kWidth);
        row[3 * x + 2] = channel(120 + 100 * std::sin((x + y) * 0.002));
      }
    }
    return bitmap;
  }();
  return *raster;
}

void SetMegapixelRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReduceToNetscapePalette(benchmark::State& state) {
  const tw::TBitmap& photo = PhotoRaster();
  for (auto _ : state) {
    auto reduced = tw::ReduceToNetscapePalette(photo);
    benchmark::DoNotOptimize(reduced.get());
  }
  SetMegapixelRate(state);
}
BENCHMARK(BM_ReduceToNetscapePalette)->Unit(benchmark::kMillisecond);

void BM_EncodeLZW(benchmark::State& state) {
  const auto reduced = tw::ReduceToNetscapePalette(PhotoRaster());
  std::vector<uint8_t> indices(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(reduced->ConstScanLine(y), kWidth, indices.data() + size_t(y) * kWidth);
  }
  for (auto _ : state) {
    tw::TMemoryStream out;
    tw::EncodeLZW(out, 8, kWidth, kHeight, indices.data(), 256);
    benchmark::DoNotOptimize(out.Memory());
  }
  SetMegapixelRate(state);
}
BENCHMARK(BM_EncodeLZW)->Unit(benchmark::kMillisecond);

}  // namespace
