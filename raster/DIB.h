// Row sizes, palette helpers and system handle checks for code that builds
// device-independent rasters.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/Errors.h"
#include "raster/Types.h"

namespace tw {

// Bytes of a row of pixels at bitsPerPixel, padded to alignment bits:
// ((pixels * bits + alignment - 1) rounded down to the alignment) / 8. Computed in
// 64 bits; a size that does not fit raises EOutOfMemory.
int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignment);

// Turns logical palette entries (red, green, blue, flags) in place into colour
// table entries (blue, green, red, 0).
void PaletteToColorTable(TPaletteEntry* entries, int count);

// A new 216-entry palette: entry 36i + 6j + k is (51i, 51j, 51k).
PaletteRef NetscapePalette();

// EOutOfResources with the system's text for the last error (errno), or
// "Out of system resources" when there is none.
[[noreturn]] void RaiseLastSystemResourceError();

// Returns handle, or raises EOutOfResources when it is null.
template <typename Handle>
Handle CheckSystemHandle(Handle handle) {
  if (!handle) RaiseLastSystemResourceError();
  return handle;
}

}  // namespace tw
