// Walks the pixels of a raster row by row for a colour lookup.
#pragma once

#include <cstdint>

#include "gif/NetscapeColorLookup.h"

namespace tw {

// The plain engine maps each pixel on its own (no error diffusion). Rows are
// walked serpentine: left to right, then right to left, and so on. Since each
// pixel's index depends only on its own colour, the order never changes the
// result; it is kept so that an error-diffusing engine could share the walk.
class TDitherEngine {
 public:
  TDitherEngine(int width, const TColorLookup& lookup) : lookup_(lookup), width_(width) {}

  int Direction() const { return direction_; }
  int Column() const { return column_; }

  // Maps one pixel at the current column and moves on by the direction.
  TColorMatch MapPixel(uint8_t red, uint8_t green, uint8_t blue) {
    const TColorMatch match = lookup_.MatchColor(red, green, blue);
    column_ += direction_;
    return match;
  }
  // Moves past a pixel that is left unmapped (a transparent one).
  void SkipPixel() { column_ += direction_; }
  // Maps the rest of the current row (blue-green-red source, index target) from
  // the engine's column in its direction, then turns for the next row.
  void MapRow(const uint8_t* bgr, uint8_t* indices);
  void NextRow() {
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
  }

 private:
  int direction_ = 1;
  int column_ = 0;
  const TColorLookup& lookup_;
  int width_;
};

}  // namespace tw
