// The 216-colour web cube that every fixed palette of the program starts with.
#pragma once

#include <span>

#include "raster/Types.h"

namespace tw {

// Entry 36 * r + 6 * g + b is (51 r, 51 g, 51 b) for levels 0..5, followed by tail.
// The palettes built on it differ only in their tails: none for the plain web
// palette, 40 black entries for the GIF colour table, 40 greys for the halftone
// palette.
TLogPalette WebCubeEntries(std::span<const TPaletteEntry> tail = {});

}  // namespace tw
