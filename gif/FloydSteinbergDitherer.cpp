/*
 * Sets up one padded error row per channel, and at each row end leaves the last running term in it
 * before the engine turns.
 */
#include "gif/FloydSteinbergDitherer.h"

namespace tw {

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, const TNetscapeColorLookup& lookup,
                                                 TDiffusion diffusion)
    : TDitherEngine(width, lookup),
      lookup_(lookup),
      conserving_(diffusion == TDiffusion::Conserving),
      width_(width) {
  // Width + 2 entries give room for positions 0 to width + 1, the start of a right-to-left row.
  for (Channel& ch : channels_) ch.errors.assign(static_cast<size_t>(width) + 2, 0);
}

void TFloydSteinbergDitherer::NextRow() {
  for (Channel& ch : channels_) {
    ch.errors[position_] = ch.belowBehind;
    ch.current = ch.below = ch.belowBehind = 0;
  }
  TDitherEngine::NextRow();
  // A right-to-left row starts at the padded far end, width + 1.
  position_ = Direction() > 0 ? 0 : width_ + 1;
}

}  // namespace tw
