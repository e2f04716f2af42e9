// Drawing a document: frame 0, statically, and stopping the painters that draw it.
#include "gif/GIFImage.h"
#include "raster/Canvas.h"

namespace tw {

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (Painting || FrameCount() == 0) return;
  Painting = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{Painting};
  DrawFrame(*Frame(0), canvas, rect, PaintOptions & PaintTile, PaintOptions & PaintTransparent);
}

void TGIFImage::StopDraw() {
  {
    std::lock_guard lock(PainterLock);
    ActivePainter = nullptr;
  }
  ReleaseRasterCache();
}

void TGIFImage::StopPainters() {
  {
    // Painters are only ever listed by animated drawing; with none listed there
    // is nothing to stop or wait for.
    std::lock_guard lock(PainterLock);
    PainterList.clear();
  }
  ReleaseRasterCache();
}

}  // namespace tw
