// Drawing a document: frame 0 statically, or an animation through a painter
// that composes frames into the document's buffer raster; and stopping painters.
#include <algorithm>

#include "gif/FrameAreas.h"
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
  ForEachTileOrigin(rect, w, h, [&](int x, int y) {
    const TRect dest{x, y, std::min(x + w, rect.Right), std::min(y + h, rect.Bottom)};
    canvas.CopyRect(dest, buffer, {0, 0, dest.Width(), dest.Height()});
  });
}

}  // namespace

void TGIFImage::Changed(const void* sender) {
  if (DeferChange(*this, sender)) return;
  TGraphic::Changed(sender);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  if (painting_ || FrameCount() == 0) return;
  painting_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{painting_};
  const uint16_t options = PaintOptions();
  const bool tile = options & PaintTile;
  if (FrameCount() == 1 || !(options & PaintAnimate)) {
    DrawFrame(*Frame(0), canvas, rect, tile, options & PaintTransparent);
    return;
  }
  const bool direct = options & PaintDirect;
  // Every repaint while an animation runs, or after it has ended, shows the last
  // composed frame. Frame 0's own raster never stands in for it.
  if (const TBitmap* shown = ComposedBuffer(); shown && !direct) {
    DrawBuffer(*shown, canvas, rect, tile);
    return;
  }

  if (const TGIFPainter* active = ActivePainter();
      active && &active->Surface == &canvas && active->TargetRect == rect)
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
    buffer->OnChange = forwardChange_;
    surface = &buffer->Canvas();
    // Shown from here while an inline painter runs; a threaded one takes it.
    const auto cacheLock = LockCaches();
    lastComposed_ = std::move(buffer);
  }
  TGIFPainter* painter = NewPainter(*this, *surface, options, target);
  if (painter == nullptr) return;
  if (!direct) {
    const auto cacheLock = LockCaches();
    painter->ComposeBuffer = std::move(lastComposed_);
  }
  painter->Start();
  if (direct) return;
  // The painter's first step runs here, so Draw returns with the first frame
  // shown. A painter that is no longer the active one may be gone: it is looked
  // at only while it still is.
  THandOverQueue::Instance().WaitUntil([this, painter] {
    return ActivePainter() != painter || painter->Terminated() || painter->Started;
  });
  if (const TBitmap* shown = ComposedBuffer()) DrawBuffer(*shown, canvas, rect, tile);
}

TBitmap* TGIFImage::ComposedBuffer() const {
  // Only this thread replaces the buffers: no lock needed to look.
  if (const TGIFPainter* painter = ActivePainter(); painter && painter->ComposeBuffer)
    return painter->ComposeBuffer.get();
  return lastComposed_.get();
}

void TGIFImage::StopDraw() {
  for (;;) {
    TGIFPainter* painter = ActivePainter();
    if (painter == nullptr) break;
    painter->Stop();
    if (!painter->Threaded()) break;
    // Steps the painter hands over run here, its Detach among them.
    THandOverQueue::Instance().WaitUntil([this, painter] { return ActivePainter() != painter; });
  }
  ReapPainters();
  ReleaseRasterCache();
}

void TGIFImage::StopPainters() {
  for (;;) {
    {
      std::lock_guard lock(painterLock_);
      for (auto it = painters_.rbegin(); it != painters_.rend(); ++it)
        if (!(*it)->Detached()) (*it)->Stop();
    }
    if (!AnyThreadedPainter()) break;
    THandOverQueue::Instance().WaitUntil([this] { return !AnyThreadedPainter(); });
  }
  ReapPainters();
  ReleaseRasterCache();
}

// The painter list

TGIFPainter* TGIFImage::ActivePainter() const {
  std::lock_guard lock(painterLock_);
  return activePainter_;
}

int TGIFImage::PainterCount() const {
  std::lock_guard lock(painterLock_);
  return static_cast<int>(std::count_if(painters_.begin(), painters_.end(),
                                        [](const auto& p) { return !p->Detached(); }));
}

bool TGIFImage::AnyThreadedPainter() const {
  std::lock_guard lock(painterLock_);
  return std::any_of(painters_.begin(), painters_.end(),
                     [](const auto& p) { return !p->Detached() && p->Threaded(); });
}

void TGIFImage::AdoptPainter(std::unique_ptr<TGIFPainter> painter) {
  std::lock_guard lock(painterLock_);
  painters_.push_back(std::move(painter));
  activePainter_ = painters_.back().get();
}

void TGIFImage::PainterEnded(TGIFPainter& painter) {
  {
    std::lock_guard lock(painterLock_);
    if (activePainter_ != &painter) return;
    activePainter_ = nullptr;
  }
  // What the animation composed last stays on show.
  const auto cacheLock = LockCaches();
  if (painter.ComposeBuffer) lastComposed_ = std::move(painter.ComposeBuffer);
}

void TGIFImage::ReapPainters() {
  std::vector<std::unique_ptr<TGIFPainter>> ended;
  {
    std::lock_guard lock(painterLock_);
    for (auto& painter : painters_)
      if (painter->Detached()) ended.push_back(std::move(painter));
    std::erase(painters_, nullptr);
  }
  // Each destructor joins a thread that has only its return left to do.
}

}  // namespace tw
