#include "gif/ColorReduction.h"

#include "gif/DitherEngine.h"
#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/NetscapeColorLookup.h"
#include "raster/Bitmap.h"
#include "raster/WebPalette.h"

namespace tw {

PaletteRef NetscapeColorTable() {
  static const TPaletteEntry black[40] = {};
  static const PaletteRef table = MakePalette(WebCubeEntries(black));
  return table;
}

std::unique_ptr<TBitmap> ReduceToNetscapePalette(const TBitmap& source) {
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

  const TNetscapeColorLookup lookup;
  TDitherEngine engine(width, lookup);
  for (int y = 0; y < height; ++y) {
    engine.MapRow(rgb->ConstScanLine(y), result->ScanLine(y));
  }
  return result;
}

}  // namespace tw
