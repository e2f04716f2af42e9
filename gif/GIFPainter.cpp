#include "gif/GIFPainter.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "gif/AnimationStep.h"
#include "gif/FrameAreas.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/Errors.h"
#include "raster/HandOver.h"
#include "raster/RasterMessages.h"

namespace tw {

// Wake event and clocks

void TWakeEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  signalled_.notify_all();
}

bool TWakeEvent::WaitFor(int64_t ms) {
  std::unique_lock lock(mutex_);
  const auto isSet = [this] { return set_; };
  const bool woken = ms < 0 ? (signalled_.wait(lock, isSet), true)
                            : signalled_.wait_for(lock, std::chrono::milliseconds(ms), isSet);
  set_ = false;
  return woken;
}

namespace {

class TSteadyClock final : public TPainterClock {
 public:
  int64_t Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool WaitFor(TWakeEvent* event, int64_t ms) override {
    if (event) return event->WaitFor(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(ms, 0)));
    return false;
  }
};

// The painter whose thread this is, so the document can tell that a change
// signal comes from a painter thread.
thread_local TGIFPainter* threadPainter = nullptr;

TRect FullRect(const TBitmap& raster) {
  return {0, 0, raster.Width(), raster.Height()};
}

}  // namespace

TPainterClock& SteadyPainterClock() {
  static TSteadyClock clock;
  return clock;
}

bool DeferChange(TGIFImage& image, const void* sender) {
  TGIFPainter* painter = threadPainter;
  if (painter == nullptr || painter->Image != &image) return false;
  painter->changePending_ = true;
  painter->changeSender_ = sender;
  return true;
}

bool DeferWarning(TGIFImage& image, const TPersistent* sender, int severity,
                  const std::string& message) {
  TGIFPainter* painter = threadPainter;
  if (painter == nullptr || painter->Image != &image) return false;
  painter->pendingWarnings_.push_back({sender, severity, message});
  return true;
}

// Painter

TGIFPainter::TGIFPainter(TGIFImage& image, TCanvas& surface, uint16_t options, const TRect& rect)
    : Image(&image),
      Surface(surface),
      TargetRect(rect),
      Options(options),
      Speed(image.AnimationPercent()),
      Events(image.PainterEvents()),
      clock_(image.PainterClock() ? *image.PainterClock() : SteadyPainterClock()) {
  // Every threaded painter gets its event, whatever its speed: a painter waiting
  // without one could never be stopped.
  if (Threaded()) WakeEvent = std::make_unique<TWakeEvent>();
}

TGIFPainter::~TGIFPainter() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void TGIFPainter::Start() {
  if (!Threaded()) return;
  {
    std::lock_guard lock(startLock_);
    startAllowed_ = true;
  }
  startSignal_.notify_all();
}

void TGIFPainter::Stop() {
  terminated_ = true;
  if (!Threaded()) return;
  if (WakeEvent) WakeEvent->Set();
  // A painter never started runs now, to notice the request and detach.
  Start();
}

void TGIFPainter::Detach() {
  if (TGIFImage* image = Image) image->PainterEnded(*this);
  Image = nullptr;
  BackupBuffer.reset();
  FrameBuffer.reset();
  BackgroundBuffer.reset();
  // WakeEvent stays until the painter is freed: a Stop may still set it.
  detached_ = true;
  THandOverQueue::Instance().Notify();
}

bool TGIFPainter::Composes(const TBitmap* buffer) const {
  const TBitmap* target = &Surface.Target();
  return (ComposeBuffer && target == ComposeBuffer.get()) || (buffer && target == buffer);
}

// The document never sets a background colour of its own.
static_assert(TGIFImage::PaintBackground() == NoColor);

TColor TGIFPainter::BackgroundColor() const {
  if (Image->LogicalScreen.GlobalColorTable.EntryCount > 0) return Image->BackgroundColorValue();
  return clWindow;
}

void TGIFPainter::MakeBuffers() {
  // Every graphic control extension counts, not only a frame's first: the walk
  // obeys the last one, and a restore needs its buffer made here.
  bool restoresBackground = Options & PaintClearOnLoop, restoresPrevious = false;
  for (int i = 0; i < Image->FrameCount(); ++i) {
    Image->Frame(i)->FindControlExtension([&](const TGIFGraphicControlExtension& control) {
      restoresBackground |= control.Disposal() == TGIFDisposal::RestoreBackground;
      restoresPrevious |= control.Disposal() == TGIFDisposal::RestorePrevious;
      return false;
    });
  }
  const int width = TargetRect.Width(), height = TargetRect.Height();
  const auto makeBuffer = [&](TColor brush, bool copySurface) {
    auto buffer = std::make_unique<TBitmap>();
    buffer->Canvas().BrushColor = brush;
    buffer->SetSize(width, height);
    if (copySurface) buffer->Canvas().CopyRect(FullRect(*buffer), Surface.Target(), TargetRect);
    return buffer;
  };
  const TColor background = BackgroundColor();
  if (restoresBackground && (Options & PaintTransparent))
    BackgroundBuffer = makeBuffer(background, true);
  if (restoresBackground || restoresPrevious) {
    BackupBuffer = makeBuffer(background, true);
    FrameBuffer = makeBuffer(background, false);
  }
}

void TGIFPainter::Run() {
  {
    std::unique_lock lock(startLock_);
    startSignal_.wait(lock, [this] { return startAllowed_; });
  }
  threadPainter = this;
  Execute();
  threadPainter = nullptr;
  // Detach runs even for a stopped painter: it is what lets the document go.
  try {
    THandOverQueue::Instance().Synchronize([this] { Detach(); });
  } catch (...) {
    // Only the hand-over itself can fail here (no memory for the step); the
    // painter then stays listed and its document's wait goes on.
  }
  // A threaded painter's failure ends with its thread.
  Failure = nullptr;
}

void TGIFPainter::Execute() {
  try {
    Animate();
  } catch (...) {
    terminated_ = true;
    Failure = std::current_exception();
    FailurePlace = stage_;
  }
}

void TGIFPainter::Animate() {
  // A raster surface cannot become invalid while its painter lives (a document
  // stops the painter before it drops the raster), so PaintValidateCanvas has no
  // handle to check.
  Restart = true;
  while (Restart && !Terminated()) {
    ActiveFrame = 0;
    Signal(Events.StartPaint);
    Started = false;
    Restart = false;
    TAnimationPass pass;
    pass.pendingDelay = Threaded() ? 0 : 1;
    PreviousDisposal = TGIFDisposal::DoNotDispose;
    pass.lastTime = clock_.Now();
    while ((pass.passesLeft != 0 || (Options & PaintLoopForever)) && !Terminated() && !Restart) {
      ActiveFrame = pass.loopStart;
      if (Started) Signal(Events.Loop);
      PaintFrames(pass);
      if (pass.passesLeft > 0) --pass.passesLeft;
      if (!((Options & PaintAnimate) && (Options & PaintLoop))) break;
    }
  }
  ActiveFrame = -1;
  Signal(Events.EndPaint);
}

void TGIFPainter::PaintFrames(TAnimationPass& pass) {
  while (ActiveFrame < Image->FrameCount() && !Terminated() && !Restart) {
    TGIFSubImage& frame = *Image->Frame(ActiveFrame);
    // An empty frame ends the pass.
    if (frame.IsEmptyFrame()) return;
    const TFrameFacts facts = FactsOf(frame);
    WaitFrame(frame, facts, pass);
    if (Terminated()) return;
    Signal(Events.Paint);
    if (Terminated()) return;
    Disposal = facts.disposal;
    stage_ = "painting";
    if (BackupBuffer)
      HandOver([this] { BufferedStep(); });
    else
      HandOver([this] { DirectStep(); });
    PreviousDisposal = Disposal;
    if (Terminated()) return;
    const int shown = ActiveFrame;
    Signal(Events.AfterPaint);
    if (Terminated()) return;
    // A handler may have moved the animation elsewhere.
    if (ActiveFrame == shown) ++ActiveFrame;
    if (!(Options & PaintAnimate)) return;
  }
}

void TGIFPainter::WaitFrame(TGIFSubImage& frame, const TFrameFacts& facts, TAnimationPass& pass) {
  const TAnimationMode mode{Threaded(), (Options & PaintLoopForever) != 0, Speed};
  const bool delayed = pass.pendingDelay > 0;
  if (delayed) {
    // Built before the clock is read, so decoding does not eat into the frame's time.
    stage_ = "building a frame raster";
    BuildFrameRaster(frame);
    stage_ = "waiting";
  }
  const std::optional<TFrameWait> step =
      AnimationStep(pass, facts, ActiveFrame, mode, delayed ? clock_.Now() : 0);
  if (!step) {
    // The first frame of an animation is shown at once.
    std::this_thread::yield();
    return;
  }
  const TFrameWait& wait = *step;
  if (!Threaded()) {
    InlineSleep(wait.ms);
    return;
  }
  if (wait.endless || wait.ms > 0 || Speed == 0) {
    // Woken early: the next frame is timed from now.
    if (clock_.WaitFor(WakeEvent.get(), wait.endless ? -1 : wait.ms)) {
      pass.compensation = 0;
      pass.lastTime = clock_.Now();
    }
  }
}

void TGIFPainter::InlineSleep(int64_t ms) {
  THandOverQueue& queue = THandOverQueue::Instance();
  int64_t left = std::max<int64_t>(ms, 1);
  while (left > 0 && !Terminated() && !Restart) {
    const int64_t before = clock_.Now();
    clock_.WaitFor(nullptr, std::min<int64_t>(left, 100));
    left -= std::max<int64_t>(clock_.Now() - before, 1);
    if (queue.OnUiThread()) queue.RunPending();
  }
}

void TGIFPainter::BuildFrameRaster(TGIFSubImage& frame) {
  frame.FrameRaster();
  // Warnings and a change the document signalled while building go to the
  // user-interface thread, after the cache lock is released.
  std::vector<PendingWarning> warnings;
  warnings.swap(pendingWarnings_);
  for (const PendingWarning& w : warnings)
    HandOver([this, &w] { Image->ReportWarning(w.sender, w.severity, w.message); });
  if (changePending_) {
    changePending_ = false;
    const void* sender = changeSender_;
    HandOver([this, sender] { Image->Changed(sender); });
  }
}

void TGIFPainter::HandOver(const std::function<void()>& step) {
  if (Terminated()) return;
  if (!Threaded()) {
    step();
    return;
  }
  THandOverQueue::Instance().Synchronize(step, &terminated_);
}

void TGIFPainter::Signal(const TGIFPainterEvent& handler) {
  if (handler) HandOver([this, &handler] { handler(*this); });
}

void TGIFPainter::DirectStep() {
  DrawFrame(*Image->Frame(ActiveFrame), Surface, TargetRect, Options & PaintTile,
            Options & PaintTransparent);
  Started = true;
  Surface.Target().Changed(&Surface.Target());
}

void TGIFPainter::BufferedStep() {
  TGIFSubImage& frame = *Image->Frame(ActiveFrame);
  const bool clearFirst = (Options & PaintClearOnLoop) && ActiveFrame == 0;
  const TRect full = FullRect(*BackupBuffer);
  TCanvas* target = nullptr;
  TRect area = full;
  bool show = false, copyBackup = false;
  switch (Disposal) {
    case TGIFDisposal::Unspecified:
    case TGIFDisposal::DoNotDispose:
    case TGIFDisposal::RestoreBackground:
      target = &BackupBuffer->Canvas();
      show = true;
      break;
    case TGIFDisposal::RestorePrevious:
      // Painted straight onto the surface, the backup keeps the picture before it;
      // after a frame that restored, the frame is composed on a copy of the backup.
      if (PreviousDisposal == TGIFDisposal::Unspecified ||
          PreviousDisposal == TGIFDisposal::DoNotDispose) {
        target = &Surface;
        area = TargetRect;
      } else if ((PreviousDisposal == TGIFDisposal::RestoreBackground ||
                  PreviousDisposal == TGIFDisposal::RestorePrevious) &&
                 FrameBuffer) {
        target = &FrameBuffer->Canvas();
        show = copyBackup = true;
      }
      break;
    default:  // 4 to 7 are undefined: the frame is not painted
      break;
  }
  if (target) {
    // Palette selection matters only on palette displays; our surfaces are
    // true colour.
    if (clearFirst) RestoreBackground();
    if (copyBackup) FrameBuffer->Canvas().CopyRect(full, *BackupBuffer, full);
    DrawFrame(frame, *target, area, Options & PaintTile, Options & PaintTransparent);
    if (show) Surface.CopyRect(TargetRect, target->Target(), area);
  }
  if (Disposal == TGIFDisposal::RestoreBackground) RestoreBackground();
  Started = true;
  if (target) Surface.Target().Changed(&Surface.Target());
}

void TGIFPainter::RestoreBackground() {
  // Restores nothing where the buffer it needs was never made.
  if (!BackupBuffer) return;
  const TGIFSubImage& frame = *Image->Frame(ActiveFrame);
  TCanvas& backup = BackupBuffer->Canvas();
  const bool tile = Options & PaintTile;
  // In the backup's own coordinates, which are the target rectangle's.
  const TRect full = FullRect(*BackupBuffer);
  if (Options & PaintTransparent) {
    if (!BackgroundBuffer) return;
    ForEachFrameArea(frame, full, tile,
                     [&](const TRect& r) { backup.CopyRect(r, *BackgroundBuffer, r); });
    return;
  }
  backup.BrushColor = BackgroundColor();
  ForEachFrameArea(frame, full, tile, [&](const TRect& r) { backup.FillRect(r); });
}

// Making painters

TGIFPainter* NewPainter(TGIFImage& image, TCanvas& surface, uint16_t options, const TRect& rect) {
  image.ReapPainters();
  if (image.Empty() || rect.Left >= rect.Right || rect.Top >= rect.Bottom) return nullptr;
  if (image.FrameCount() == 1) options &= ~(PaintAsync | PaintAnimate);
  auto owned = std::make_unique<TGIFPainter>(image, surface, options, rect);
  TGIFPainter* painter = owned.get();
  painter->MakeBuffers();
  image.AdoptPainter(std::move(owned));
  if (painter->Threaded()) {
    // The thread waits for Start (or Stop) before it does anything.
    try {
      painter->thread_ = std::thread([painter] { painter->Run(); });
    } catch (const std::system_error&) {
      painter->Detach();
      image.ReapPainters();
      throw EOutOfResources(msg::OutOfResources);
    }
    return painter;
  }

  // Inline: the whole animation runs here, on the calling thread.
  painter->Execute();
  painter->Detach();
  const std::exception_ptr failure = painter->Failure;
  image.ReapPainters();
  if (failure) std::rethrow_exception(failure);
  return nullptr;
}

}  // namespace tw
