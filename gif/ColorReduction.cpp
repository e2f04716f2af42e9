/*
 * Maps a raster onto the fixed web palette, either pixel by pixel or with Floyd-Steinberg error
 * diffusion. Both paths read 24-bit blue-green-red rows and write palette indices into a new 8-bit
 * raster.
 */
#include "gif/ColorReduction.h"

#include "gif/DitherEngine.h"
#include "gif/FloydSteinbergDitherer.h"
#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/NetscapeColorLookup.h"
#include "raster/Bitmap.h"
#include "raster/WebPalette.h"

namespace tw {

PaletteRef NetscapeColorTable() {
  // The table is built once, on the first call, and shared afterwards; the 40 zero entries fill it
  // out past the 216-colour cube.
  static const TPaletteEntry black[40] = {};
  static const PaletteRef table = MakePalette(WebCubeEntries(black));
  return table;
}

namespace {

void DitherRows(const TBitmap& rgb, TBitmap& result) {
  const int width = rgb.Width();
  const TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(width, lookup, TDiffusion::Conserving);
  for (int y = 0; y < rgb.Height(); ++y) {
    const uint8_t* in = rgb.ConstScanLine(y);
    uint8_t* out = result.ScanLine(y);
    // The ditherer sets each row's direction, so x runs left to right or right to left. NextRow
    // must follow every row, because error is carried into the next one.
    const int step = ditherer.Direction();
    for (int i = 0, x = step > 0 ? 0 : width - 1; i < width; ++i, x += step) {
      const uint8_t* bgr = in + size_t(x) * 3;
      // The bytes are passed in red, green, blue order, the reverse of how the row stores them.
      out[x] = ditherer.MapPixel(bgr[2], bgr[1], bgr[0]).Index;
    }
    ditherer.NextRow();
  }
}

}  // namespace

std::unique_ptr<TBitmap> ReduceToNetscapePalette(const TBitmap& source, bool dither) {
  const int width = source.Width();
  const int height = source.Height();
  if (width <= 0 || height <= 0) RaiseGIFError(gifmsg::InvalidDimensions);

  // Rows are read as blue-green-red. A 24-bit source is read where it is; any
  // other format through a converted copy, so the caller's raster is untouched.
  const TBitmap* rgb = &source;
  TBitmap converted;
  if (source.PixelFormat() != TRasterFormat::rf24Bit) {
    converted.Assign(&source);
    converted.SetPixelFormat(TRasterFormat::rf24Bit);
    rgb = &converted;
  }

  auto result = std::make_unique<TBitmap>();
  result->SetPixelFormat(TRasterFormat::rf8Bit);
  result->SetPalette(NetscapeColorTable());
  result->SetSize(width, height);

  if (dither) {
    DitherRows(*rgb, *result);
    return result;
  }
  const TNetscapeColorLookup lookup;
  TDitherEngine engine(width, lookup);
  for (int y = 0; y < height; ++y) {
    engine.MapRow(rgb->ConstScanLine(y), result->ScanLine(y));
  }
  return result;
}

}  // namespace tw
