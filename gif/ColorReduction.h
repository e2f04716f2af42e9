// Reduction of a true-colour raster to the 216-colour web palette.
#pragma once

#include <memory>

#include "raster/Types.h"

namespace tw {

class TBitmap;

// The web palette as a 256-entry colour table: the 216 cube entries
// (36 * r + 6 * g + b = 51 * (r, g, b)), then 40 black entries.
PaletteRef NetscapeColorTable();

// A new rf8Bit raster over NetscapeColorTable, each pixel mapped on its own by
// TNetscapeColorLookup (no error diffusion). The source is read as 24-bit; it is
// left as it was (a converted copy is read when its format differs).
// A raster with zero width or height fails with "Invalid image dimensions".
// With dither, each pixel's rounding error is spread onto its neighbours
// (TFloydSteinbergDitherer, conserving, rows walked serpentine) over the same
// palette.
std::unique_ptr<TBitmap> ReduceToNetscapePalette(const TBitmap& source, bool dither = false);

}  // namespace tw
