// Floyd-Steinberg error diffusion onto the web palette, for frame rasters shown
// on displays of 8 or fewer bits per pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/DitherEngine.h"
#include "gif/NetscapeColorLookup.h"

namespace tw {

// How the error row is kept.
// Frames: as frame rasters for palette displays have always been dithered. Each
// pixel takes the error meant for the pixel behind it in the row above, a channel
// whose error is 0 leaves the row as it is (so an error already used is used
// again), and negative sums are truncated toward zero.
// Conserving: every error reaches exactly the neighbours the filter names, rounded
// half up, and what clamping to 0 ... 255 cuts off is carried on too (black and
// white are in the palette, so it stays small): an area keeps its average colour.
enum class TDiffusion { Frames, Conserving };

// Per channel one error row of width + 2 entries and three running terms. The
// lookup is held by its final class, so matching a pixel is a direct call.
class TFloydSteinbergDitherer : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int width, const TNetscapeColorLookup& lookup,
                          TDiffusion diffusion = TDiffusion::Frames);

  // Maps one pixel with the error carried to it, and spreads its own error.
  TColorMatch MapPixel(uint8_t red, uint8_t green, uint8_t blue) {
    const int input[3] = {red, green, blue};
    int value[3], wanted[3];
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[c];
      const int sum = (conserving_ ? ch.errors[position_ + Direction()] : ch.errors[position_]) +
                      ch.current + 8;
      // Frames truncate toward zero, as the error terms may be negative.
      const int v = input[c] + (conserving_ ? sum >> 4 : sum / 16);
      value[c] = v < 0 ? 0 : (v > 255 ? 255 : v);
      wanted[c] = conserving_ ? v : value[c];
    }
    const TColorMatch match =
        lookup_.MatchColor(static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                           static_cast<uint8_t>(value[2]));
    SkipPixel();
    const int chosen[3] = {match.Red, match.Green, match.Blue};
    for (int c = 0; c < 3; ++c) {
      Channel& ch = channels_[c];
      const int e = wanted[c] - chosen[c];
      ch.current = 7 * e;
      if (e != 0 || conserving_) {
        ch.errors[position_] = ch.belowBehind + 3 * e;
        ch.belowBehind = ch.below + 5 * e;
        ch.below = e;
      }
    }
    position_ += Direction();
    return match;
  }

  // Leaves the last running term in the error row and turns for the next row.
  void NextRow();

 private:
  struct Channel {
    std::vector<int32_t> errors;
    int32_t current = 0, below = 0, belowBehind = 0;
  };
  const TNetscapeColorLookup& lookup_;
  bool conserving_;
  std::array<Channel, 3> channels_;
  int width_;
  int position_ = 0;
};

}  // namespace tw
