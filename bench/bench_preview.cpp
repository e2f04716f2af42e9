// The preview's work for one 20-megapixel JPEG: read the file's bytes, decode,
// and draw the picture at a quarter of its size onto the window's 32-bit surface,
// once with the full-size decode the viewer uses and once at the scale the preview
// picks (JpegScaleCovering). Run with --benchmark_repetitions to get medians.
// TARNWICK_PREVIEW_JPEG names a real photo to use instead of the textured one.
#include <benchmark/benchmark.h>

#include <QSize>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "TexturedPicture.h"
#include "app/PictureControl.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace {

// A camera's 20-megapixel frame.
constexpr int kWidth = 5472;
constexpr int kHeight = 3648;

std::vector<uint8_t> MakeJpeg() {
  tw::TBitmap picture;
  tw::bench::MakeTexturedPicture(picture, kWidth, kHeight);
  tw::TJPEGImage jpeg;
  jpeg.Assign(&picture);
  tw::TMemoryStream out;
  jpeg.SaveToStream(out);
  return out.CopyBytes();
}

std::vector<uint8_t> ReadJpeg(const char* path) {
  tw::TFileStream file(path, tw::TFileStream::Mode::OpenRead);
  tw::TMemoryStream bytes;
  bytes.CopyWholeFrom(file);
  return bytes.CopyBytes();
}

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> bytes = [] {
    const char* path = std::getenv("TARNWICK_PREVIEW_JPEG");
    return path && *path ? ReadJpeg(path) : MakeJpeg();
  }();
  return bytes;
}

// The photo's own size, read from its header.
QSize NaturalSize() {
  tw::TMemoryStream in(Photo());
  tw::TJPEGImage jpeg;
  jpeg.LoadFromStream(in);
  return QSize(jpeg.Width(), jpeg.Height());
}

// Argument 0: full-size decode; 1: the scale the preview picks.
void BM_PreviewJpeg20MP(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Photo();
  const QSize natural = NaturalSize();
  const QSize shown(natural.width() / 4, natural.height() / 4);
  tw::TBitmap surface;
  surface.SetPixelFormat(tw::TRasterFormat::rf32Bit);
  surface.SetSize(shown.width(), shown.height());
  for (auto _ : state) {
    tw::TMemoryStream in(bytes);
    tw::TJPEGImage jpeg;
    jpeg.LoadFromStream(in);
    if (state.range(0) == 1) jpeg.Settings.Scale = tw::JpegScaleCovering(natural, shown);
    jpeg.Bitmap();
    tw::TCanvas& canvas = surface.Canvas();
    jpeg.Draw(canvas, {0, 0, shown.width(), shown.height()});
    benchmark::DoNotOptimize(surface.ConstScanLine(0));
  }
  state.SetLabel(state.range(0) == 1 ? "preview scale" : "full size");
}
BENCHMARK(BM_PreviewJpeg20MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
