// Raster to GIF speed: web-palette reduction of a photo-like raster, and LZW
// encoding of a photo, of artwork (smooth areas and long runs) and of random
// indices, in megapixels per second; the encoding beside giflib's EGifPutLine on
// the same indices. TARNWICK_BENCH_PHOTO names a JPEG to encode as well, reduced
// to the web palette as a conversion does: a picture nothing was tuned on.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "gif/ColorReduction.h"
#include "gif/LzwEncoder.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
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

void SetMegapixelRate(benchmark::State& state, int64_t pixels = int64_t{kWidth} * kHeight) {
  state.counters["MP/s"] =
      benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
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

// Flat areas, soft gradients and thin lines, as in drawings, charts and
// screenshots: after reduction to the web palette mostly long runs.
const tw::TBitmap& ArtworkRaster() {
  static const std::unique_ptr<tw::TBitmap> raster = [] {
    auto bitmap = std::make_unique<tw::TBitmap>();
    bitmap->SetPixelFormat(tw::TRasterFormat::rf24Bit);
    bitmap->SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const int cell = (x / 300) + (y / 200) * 8;
        uint8_t r = uint8_t(40 + cell * 29), g = uint8_t(200 - cell * 13), b = uint8_t(cell * 71);
        if (cell % 3 == 0) {
          // A soft gradient across the cell.
          r = uint8_t(x % 300 * 255 / 300);
          b = uint8_t(y % 200 * 255 / 200);
        }
        const int dx = x - kWidth / 2, dy = y - kHeight / 2;
        if (dx * dx + dy * dy < 500 * 500) g = uint8_t(255 - (dx * dx + dy * dy) / 1000);
        if (x % 150 == 0 || y % 97 == 0 || (x + y) % 433 == 0) r = g = b = 0;
        row[3 * x + 0] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
      }
    }
    return bitmap;
  }();
  return *raster;
}

// Colour indices, rows from the top.
struct TIndices {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

TIndices ReducedIndices(const tw::TBitmap& raster) {
  const auto reduced = tw::ReduceToNetscapePalette(raster);
  TIndices out{raster.Width(), raster.Height(), {}};
  out.pixels.resize(size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(reduced->ConstScanLine(y), out.width, out.pixels.data() + size_t(y) * out.width);
  return out;
}

enum class Picture { Photo, Artwork, Random, File };

const char* PhotoPath() {
  const char* path = std::getenv("TARNWICK_BENCH_PHOTO");
  return path && *path ? path : nullptr;
}

// The 256-colour indices of each test picture, made once.
const TIndices& Indices(Picture picture) {
  static const TIndices photo = ReducedIndices(PhotoRaster());
  static const TIndices artwork = ReducedIndices(ArtworkRaster());
  static const TIndices random = [] {
    TIndices out{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight)};
    std::mt19937 rng(3);
    for (auto& v : out.pixels) v = uint8_t(rng());
    return out;
  }();
  switch (picture) {
    case Picture::Photo:
      return photo;
    case Picture::Artwork:
      return artwork;
    case Picture::Random:
      return random;
    case Picture::File:
      break;
  }
  static const TIndices file = [] {
    tw::TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    return ReducedIndices(jpeg.Bitmap());
  }();
  return file;
}

// Both encoders write into an output buffer kept from one round to the next: what
// is timed is the encoding, not the first touch of fresh pages, which on a virtual
// machine can cost as much as the encoding itself.
void BM_EncodeLZW(benchmark::State& state, Picture picture) {
  const TIndices& indices = Indices(picture);
  tw::TMemoryStream out;
  for (auto _ : state) {
    out.SetSize(0);
    out.Seek(0, tw::TSeekOrigin::Beginning);
    tw::EncodeLZW(out, 8, indices.width, indices.height, indices.pixels.data(), 256);
    benchmark::DoNotOptimize(out.Memory());
  }
  SetMegapixelRate(state, int64_t{indices.width} * indices.height);
}
BENCHMARK_CAPTURE(BM_EncodeLZW, photo, Picture::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLZW, artwork, Picture::Artwork)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLZW, random, Picture::Random)->Unit(benchmark::kMillisecond);

int WriteToMemory(GifFileType* file, const GifByteType* bytes, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// The same indices as one 256-colour frame through giflib, row by row.
void BM_EncodeLZWGiflib(benchmark::State& state, Picture picture) {
  const TIndices& indices = Indices(picture);
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i) colors[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    int error = 0;
    GifFileType* file = EGifOpen(&out, WriteToMemory, &error);
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    bool ok = file && EGifPutScreenDesc(file, indices.width, indices.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(file, 0, 0, indices.width, indices.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indices.height; ++y)
      ok = EGifPutLine(file,
                       const_cast<GifPixelType*>(indices.pixels.data() + size_t(y) * indices.width),
                       indices.width) == GIF_OK;
    GifFreeMapObject(map);
    if (file) EGifCloseFile(file, &error);
    if (!ok) {
      state.SkipWithError("giflib could not write the picture");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetMegapixelRate(state, int64_t{indices.width} * indices.height);
}
BENCHMARK_CAPTURE(BM_EncodeLZWGiflib, photo, Picture::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLZWGiflib, artwork, Picture::Artwork)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeLZWGiflib, random, Picture::Random)->Unit(benchmark::kMillisecond);

// The named photo, ours and giflib's, only when there is one.
const bool kFileRegistered = [] {
  if (PhotoPath() == nullptr) return false;
  benchmark::RegisterBenchmark("BM_EncodeLZW/file", BM_EncodeLZW, Picture::File)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_EncodeLZWGiflib/file", BM_EncodeLZWGiflib, Picture::File)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
