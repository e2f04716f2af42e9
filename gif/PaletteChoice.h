// Which palette a frame or a document shows, as a pure function of what each
// level holds: the asking frame, the document (its raster's palette, a palette
// set or built before, its global table) and frame 0. The document and its
// frames answer their palette requests through it, so resolution never goes
// back and forth between them.
//
// Invariants: the answer depends on the question alone; a level's held palette
// (its raster's, or one set or built before) comes before its table; the web
// palette replaces tables, never a held palette, when frames are dithered; a
// document whose frames have no table anywhere has no palette to give
// ("No global or local color table defined").
#pragma once

#include <cstdint>
#include <optional>

namespace tw {

struct TPaletteLevel {
  bool Held = false;      // a palette already stands for this level
  bool HasTable = false;  // its colour table has entries
};

struct TPaletteQuestion {
  std::optional<TPaletteLevel> Frame;  // the asking frame; none when the document asks
  bool FrameInDocument = true;         // the asking frame belongs to a document
  TPaletteLevel Document;              // Held: the document's; HasTable: the global table
  std::optional<TPaletteLevel> First;  // frame 0; none without frames
  bool Dither = false;                 // frames are dithered to the web palette
};

enum class TPaletteAnswer : uint8_t {
  FrameHeld,
  FrameWeb,    // the web palette, kept by the frame
  FrameTable,  // the frame's local table, kept by the frame
  DocumentHeld,
  DocumentWeb,  // the web palette, kept by the document
  GlobalTable,  // the global table, kept by the document
  FirstHeld,
  FirstTable,  // frame 0's local table, kept by frame 0
  None,        // no palette and none needed
  Missing,     // frames without a table anywhere
};

TPaletteAnswer ChoosePalette(const TPaletteQuestion& question);

}  // namespace tw
