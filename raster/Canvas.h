// A drawing surface on a raster: the few operations GIF drawing needs, done on
// our own pixels (no per-pixel virtual calls).
#pragma once

#include "raster/Types.h"

namespace tw {

class TBitmap;

class TCanvas {
 public:
  explicit TCanvas(TBitmap& target) : target_(target) {}
  TBitmap& Target() { return target_; }

  // The whole raster: 0, 0, Width, Height.
  TRect ClipRect() const;
  TColor BrushColor = clWhite;

  // Fills rect (clipped) with BrushColor.
  void FillRect(const TRect& rect);
  // Copies the whole of source into dest, scaling each axis independently by
  // dropping or repeating pixels (no blending); clipped to the raster.
  void StretchDraw(const TRect& dest, const TBitmap& source);
  // Copies sourceRect of source into dest (scaled when sizes differ).
  void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);
  // Scales source and a 1-bit mask (rows padded to 16 bits, leftmost pixel in the
  // high bit, set bit = transparent) into dest and writes a source pixel only
  // where the mask bit is 0.
  void MaskedStretchCopy(const TRect& dest, const TBitmap& source, const uint8_t* mask,
                         int maskWidth, int maskHeight);

 private:
  TBitmap& target_;
};

}  // namespace tw
