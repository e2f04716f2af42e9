// GIF decoding speed beside giflib's DGifSlurp on the same bytes, in megapixels
// per second. The photo is a real 256-colour GIF when TARNWICK_BENCH_GIF names
// one, else a photo-like frame made here: smooth gradients with grain, so strings
// stay short and the table refills often, as in a quantised photo.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "raster/Stream.h"

namespace {

// Rows of an interlaced frame in the order its data holds them.
std::vector<int> InterlacedRowOrder(int h) {
  std::vector<int> rows;
  for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int y = start; y < h; y += step) rows.push_back(y);
  return rows;
}

// The image descriptor's packed fields in a file of one frame.
size_t PackedFieldsAt(const std::vector<uint8_t>& file) {
  size_t at = 13;
  if (file[10] & 0x80) at += 3u << ((file[10] & 7) + 1);
  while (file[at] == 0x21) {
    at += 2;
    while (file[at] != 0) at += file[at] + 1u;
    ++at;
  }
  return at + 9;
}

// A frame of w x h pixels; interlaced, its rows are stored in the order of the
// four passes and the file says so, as an interlaced file from elsewhere would.
std::vector<uint8_t> MakeGif(int w, int h, bool photo, bool interlaced = false) {
  tw::TGIFImage image;
  auto frame = std::make_unique<tw::TGIFSubImage>(&image);
  tw::TGIFSubImage& f = *frame;
  image.Frames.AddItem(std::move(frame));
  f.SetFrameBounds(0, 0, w, h);
  for (int i = 0; i < 256; ++i) f.LocalColorTable.AddColor(tw::MakeColor(i, 255 - i, i / 2));
  const std::vector<int> order = InterlacedRowOrder(h);
  uint32_t seed = 12345;
  for (int stored = 0; stored < h; ++stored) {
    const int y = interlaced ? order[size_t(stored)] : stored;
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Broad shading, a few soft shapes and one step of grain in three pixels.
      const double v = 96 + 60 * std::sin(x * 0.004 + y * 0.002) + 50 * std::cos(y * 0.006) +
                       20 * std::sin((x + y) * 0.02);
      const int grain = (seed >> 30) == 0 ? 1 : 0;
      f.Pixels[size_t(stored) * w + x] = photo ? uint8_t(int(v) + grain) : 0;
    }
  }
  tw::TMemoryStream out;
  image.SaveToStream(out);
  std::vector<uint8_t> file = out.CopyBytes();
  // Frames are always written in row order: the flag is set in the file.
  if (interlaced) file[PackedFieldsAt(file)] |= 0x40;
  return file;
}

const std::vector<uint8_t>& PhotoGif() {
  static const std::vector<uint8_t> bytes = [] {
    if (const char* path = std::getenv("TARNWICK_BENCH_GIF")) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      if (!file.empty()) return file;
    }
    return MakeGif(3000, 2000, true);
  }();
  return bytes;
}

int64_t PixelsOf(const std::vector<uint8_t>& bytes) {
  tw::TMemoryStream stream(bytes);
  tw::TGIFImage image;
  image.LoadFromStream(stream);
  return int64_t(image.Frame(0)->FrameWidth()) * image.Frame(0)->FrameHeight();
}

void Rate(benchmark::State& state, int64_t pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(double(pixels) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  // Read from memory as giflib is below, without copying the file each time.
  tw::TMemoryStream stream(bytes);
  for (auto _ : state) {
    stream.SetPosition(0);
    tw::TGIFImage image;
    image.LoadFromStream(stream);
    benchmark::DoNotOptimize(image.Frame(0)->Pixels.data());
  }
  Rate(state, PixelsOf(bytes));
}

struct MemoryInput {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int ReadFromMemory(GifFileType* file, GifByteType* out, int n) {
  auto* in = static_cast<MemoryInput*>(file->UserData);
  const size_t k = std::min<size_t>(size_t(n), in->bytes->size() - in->at);
  std::memcpy(out, in->bytes->data() + in->at, k);
  in->at += k;
  return int(k);
}

void DecodeWithGiflib(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    MemoryInput in{&bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&in, ReadFromMemory, &error);
    if (file == nullptr || DGifSlurp(file) != GIF_OK) {
      state.SkipWithError("giflib could not read the picture");
      if (file) DGifCloseFile(file, &error);
      return;
    }
    benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
    DGifCloseFile(file, &error);
  }
  Rate(state, PixelsOf(bytes));
}

void BM_DecodePhoto(benchmark::State& state) {
  Decode(state, PhotoGif());
}
void BM_DecodePhotoGiflib(benchmark::State& state) {
  DecodeWithGiflib(state, PhotoGif());
}
void BM_DecodeInterlaced(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MakeGif(3000, 2000, true, true);
  tw::TMemoryStream stream(bytes);
  tw::TGIFImage image;
  image.LoadFromStream(stream);
  if (!image.Frame(0)->IsInterlaced()) {
    state.SkipWithError("the picture is not interlaced");
    return;
  }
  Decode(state, bytes);
}
void BM_DecodeInterlacedGiflib(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MakeGif(3000, 2000, true, true);
  DecodeWithGiflib(state, bytes);
}
void BM_DecodeFlatSmall(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = MakeGif(64, 64, false);
  Decode(state, bytes);
}

BENCHMARK(BM_DecodePhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePhotoGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInterlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeInterlacedGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlatSmall)->Unit(benchmark::kMicrosecond);

}  // namespace
