// GIF decoding speed: a large photo-like frame and a small flat one, built and
// written in memory once, then read back (megapixels per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "raster/Stream.h"

namespace {

// A w x h frame with a 256-colour table; photo-like: smooth gradients with noise,
// so strings stay short and the table refills often. Flat: one colour.
std::vector<uint8_t> MakeGif(int w, int h, bool photo) {
  tw::TGIFImage image;
  auto frame = std::make_unique<tw::TGIFSubImage>(&image);
  tw::TGIFSubImage& f = *frame;
  image.Frames.AddItem(std::move(frame));
  f.SetFrameBounds(0, 0, w, h);
  for (int i = 0; i < 256; ++i) f.LocalColorTable.AddColor(tw::MakeColor(i, 255 - i, i / 2));
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = photo ? int(seed >> 29) : 0;
      f.Pixels[size_t(y) * w + x] = photo ? uint8_t((x / 7 + y / 5 + noise) & 0xFF) : 0;
    }
  }
  tw::TMemoryStream out;
  image.SaveToStream(out);
  return out.CopyBytes();
}

void Decode(benchmark::State& state, int w, int h, bool photo) {
  const std::vector<uint8_t> bytes = MakeGif(w, h, photo);
  for (auto _ : state) {
    tw::TMemoryStream stream(bytes);
    tw::TGIFImage image;
    image.LoadFromStream(stream);
    benchmark::DoNotOptimize(image.Frame(0)->Pixels.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(double(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_DecodePhoto(benchmark::State& state) {
  Decode(state, 3000, 2000, true);
}
void BM_DecodeFlatSmall(benchmark::State& state) {
  Decode(state, 64, 64, false);
}

BENCHMARK(BM_DecodePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlatSmall)->Unit(benchmark::kMicrosecond);

}  // namespace
