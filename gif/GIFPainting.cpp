// Drawing a document: frame 0 statically, or an animation through a painter
// that composes frames into the document's buffer raster; and stopping painters.
#include <algorithm>

#include "gif/GIFImage.h"
#include "gif/GIFPainter.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/HandOver.h"

namespace tw {

namespace {

// The buffer raster scaled into rect, or with tiling repeated at natural size
// over it (the last row and column cut at rect's edge).
void DrawBuffer(const TBitmap& buffer, TCanvas& canvas, const TRect& rect, bool tile) {
  if (!tile) {
    canvas.StretchDraw(rect, buffer);
    return;
  }
  const int w = buffer.Width(), h = buffer.Height();
  if (w <= 0 || h <= 0) return;
  for (int y = rect.Top; y < rect.Bottom; y += h)
    for (int x = rect.Left; x < rect.Right; x += w) {
      const TRect dest{x, y, std::min(x + w, rect.Right), std::min(y + h, rect.Bottom)};
      canvas.CopyRect(dest, buffer, {0, 0, dest.Width(), dest.Height()});
    }
}

}  // namespace

void TGIFImage::Changed(const void* sender) {
  if (DeferChange(*this, sender)) return;
  TGraphic::Changed(sender);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (Painting || FrameCount() == 0) return;
  Painting = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{Painting};
  const bool tile = PaintOptions & PaintTile;
  if (FrameCount() == 1 || !(PaintOptions & PaintAnimate)) {
    std::lock_guard cache(CacheLock);
    DrawFrame(*Frame(0), canvas, rect, tile, PaintOptions & PaintTransparent);
    return;
  }
  const bool direct = PaintOptions & PaintDirect;
  // Every repaint while an animation runs shows the last composed frame.
  if (RasterCache && !direct) {
    DrawBuffer(*RasterCache, canvas, rect, tile);
    return;
  }

  std::lock_guard lock(PainterLock);
  if (ActivePainter && &ActivePainter->Surface == &canvas && ActivePainter->TargetRect == rect)
    return;
  StopDraw();
  TCanvas* surface = &canvas;
  TRect target = rect;
  if (!direct) {
    // The painter composes into a raster of the logical screen that starts as
    // what lies under the rectangle.
    auto buffer = std::make_unique<TBitmap>();
    buffer->SetPalette(ImagePalette());
    buffer->SetSize(Width(), Height());
    target = {0, 0, Width(), Height()};
    buffer->Canvas().CopyRect(target, canvas.Target(), rect);
    buffer->OnChange = [this](const void* sender) { Changed(sender); };
    std::lock_guard cache(CacheLock);
    RasterCache = std::move(buffer);
    surface = &RasterCache->Canvas();
  }
  NewPainter(*this, &ActivePainter, *surface, PaintOptions, target);
  if (ActivePainter == nullptr) return;
  ActivePainter->Start();
  if (direct) return;
  // The painter's first step runs here, so Draw returns with the first frame shown.
  THandOverQueue::Instance().WaitUntil([this] {
    return ActivePainter == nullptr || ActivePainter->Terminated() || ActivePainter->Started;
  });
  if (RasterCache) DrawBuffer(*RasterCache, canvas, rect, tile);
}

void TGIFImage::StopDraw() {
  for (;;) {
    std::unique_lock lock(PainterLock);
    TGIFPainter* painter = ActivePainter;
    if (painter == nullptr) break;
    painter->Stop();
    if (!painter->Threaded()) break;
    lock.unlock();
    // Steps the painter hands over run here, its Detach among them.
    THandOverQueue::Instance().WaitUntil([this, painter] { return ActivePainter != painter; });
  }
  ReapPainters();
  ReleaseRasterCache();
}

void TGIFImage::StopPainters() {
  const auto anyThreaded = [this] {
    return std::any_of(PainterList.begin(), PainterList.end(),
                       [](const TGIFPainter* p) { return p->Threaded(); });
  };
  for (;;) {
    std::unique_lock lock(PainterLock);
    for (auto it = PainterList.rbegin(); it != PainterList.rend(); ++it) (*it)->Stop();
    if (!anyThreaded()) break;
    lock.unlock();
    THandOverQueue::Instance().WaitUntil([&] {
      std::lock_guard again(PainterLock);
      return !anyThreaded();
    });
  }
  ReapPainters();
  ReleaseRasterCache();
}

}  // namespace tw
