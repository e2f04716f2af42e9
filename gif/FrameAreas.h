// Where a frame lands in a rectangle: drawing and background restoring agree on it.
#pragma once

#include "gif/GIFImage.h"

namespace tw {

// Calls fn(x, y) with the top-left corner of every w x h tile laid from rect's
// top-left corner that starts inside rect, row by row.
template <typename Fn>
void ForEachTileOrigin(const TRect& rect, int w, int h, Fn fn) {
  if (w <= 0 || h <= 0) return;
  for (int y = rect.Top; y < rect.Bottom; y += h)
    for (int x = rect.Left; x < rect.Right; x += w) fn(x, y);
}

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
  ForEachTileOrigin(rect, sw, sh, [&](int x, int y) {
    fn(TRect{x + frame.FrameLeft(), y + frame.FrameTop(),
             x + frame.FrameLeft() + frame.FrameWidth(),
             y + frame.FrameTop() + frame.FrameHeight()});
  });
}

}  // namespace tw
