/*
 * Maps the rest of the current serpentine row in one lookup call, then turns for the next row.
 */
#include "gif/DitherEngine.h"

namespace tw {

void TDitherEngine::MapRow(const uint8_t* bgr, uint8_t* indices) {
  if (column_ >= 0 && column_ < width_) {
    // The count runs to the row's end in the walk direction: at column 3 of a row 10 wide, 7
    // pixels rightward or 4 leftward.
    const int count = direction_ > 0 ? width_ - column_ : column_ + 1;
    lookup_.MapRow(bgr, indices, column_, direction_, count);
    column_ += direction_ * count;
  }
  NextRow();
}

}  // namespace tw
