/*
 * Implements the row-size, palette and system-error helpers declared in the header, turning
 * failures into the raster's own exceptions.
 */
#include "raster/DIB.h"

#include <utility>

#include "raster/BitmapImage.h"
#include "raster/RasterMessages.h"
#include "raster/WebPalette.h"

namespace tw {

int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignment) {
  int64_t bytes = 0;
  // A size that overflows becomes EOutOfMemory instead of a wrapped byte count.
  if (!AlignedRowBytesChecked(pixels, bitsPerPixel, alignment, bytes)) throw EOutOfMemory();
  return bytes;
}

void PaletteToColorTable(TPaletteEntry* entries, int count) {
  for (int i = 0; i < count; ++i) {
    // Swapping red and blue turns each entry into colour-table byte order.
    std::swap(entries[i].Red, entries[i].Blue);
    entries[i].Flags = 0;
  }
}

static_assert(sizeof(TPaletteEntry) == 4, "colour table entries are 4 bytes");

PaletteRef NetscapePalette() {
  return MakePalette(WebCubeEntries());
}

void RaiseLastSystemResourceError() {
  // Read errno before any string is built, since that work may change it.
  const int code = errno;
  if (code != 0) throw EOutOfResources(SystemErrorText(code));
  throw EOutOfResources(msg::OutOfResources);
}

}  // namespace tw
