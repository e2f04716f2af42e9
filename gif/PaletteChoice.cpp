/*
 * Checks the levels in order (asking frame, document, frame 0) and returns at the first that
 * settles it. Within each level, a held palette beats dithering, and dithering beats a table.
 */
#include "gif/PaletteChoice.h"

namespace tw {

TPaletteAnswer ChoosePalette(const TPaletteQuestion& q) {
  if (q.Frame) {
    if (q.Frame->Held) return TPaletteAnswer::FrameHeld;
    if (q.Dither) return TPaletteAnswer::FrameWeb;
    if (q.Frame->HasTable) return TPaletteAnswer::FrameTable;
    // A frame outside any document needs no palette; a frame inside one falls through to the
    // document's levels.
    if (!q.FrameInDocument) return TPaletteAnswer::None;
  }
  if (q.Document.Held) return TPaletteAnswer::DocumentHeld;
  if (q.Dither) return TPaletteAnswer::DocumentWeb;
  if (q.Document.HasTable) return TPaletteAnswer::GlobalTable;
  if (!q.First) return TPaletteAnswer::None;
  if (q.First->Held) return TPaletteAnswer::FirstHeld;
  if (q.First->HasTable) return TPaletteAnswer::FirstTable;
  return TPaletteAnswer::Missing;
}

}  // namespace tw
