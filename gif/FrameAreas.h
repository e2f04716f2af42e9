// Where a frame lands in a rectangle: drawing and background restoring agree on it.
#pragma once

#include "gif/GIFImage.h"

namespace tw {

// Calls fn with the frame's part of rect (ScaleFrameRect), or with tiling with
// every tile position of the frame at natural size.
template <typename Fn>
void ForEachFrameArea(const TGIFSubImage& frame, const TRect& rect, bool tile, Fn fn) {
  if (!tile) {
    fn(ScaleFrameRect(frame, rect));
    return;
  }
  const TGIFImage* image = frame.OwnerImage;
  const int sw = image ? image->Width() : 0, sh = image ? image->Height() : 0;
  if (sw <= 0 || sh <= 0) return;
  for (int y = rect.Top; y < rect.Bottom; y += sh)
    for (int x = rect.Left; x < rect.Right; x += sw)
      fn(TRect{x + frame.FrameLeft(), y + frame.FrameTop(),
               x + frame.FrameLeft() + frame.FrameWidth(),
               y + frame.FrameTop() + frame.FrameHeight()});
}

}  // namespace tw
