// Animation painters: one thread per animated drawing of a GIF document. The
// thread keeps time and builds frame rasters; every drawing step is handed to
// the user-interface thread, which runs it while the painter waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gif/GIFImage.h"

namespace tw {

class TBitmap;
class TCanvas;
struct TAnimationPass;
struct TFrameFacts;

// Milliseconds waited per unit of a frame's Delay Time: a frame with delay d is
// shown for about d x 12 ms, not the format's nominal 10 ms a unit.
inline constexpr int DelayUnitMs = 12;
// Delay units of a frame without a delay of its own.
inline constexpr int DefaultDelay = 10;
// Smaller non-zero delays are raised to this.
inline constexpr int MinimumDelay = 3;
// The upper bound of an inline painter's delay, and the fallback of a failed
// timing computation.
inline constexpr int MaximumDelay = 1000;

// An event that resets itself when a wait consumes it.
class TWakeEvent {
 public:
  void Set();
  // Waits up to ms milliseconds (negative: without limit); true when the event
  // was set, which the wait then clears.
  bool WaitFor(int64_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

// The millisecond clock painters keep time by; tests put a fake one in place.
class TPainterClock {
 public:
  virtual ~TPainterClock() = default;
  virtual int64_t Now() = 0;
  // Waits ms milliseconds (negative: without limit) or until event (when there is
  // one) is set; true when the event ended the wait.
  virtual bool WaitFor(TWakeEvent* event, int64_t ms) = 0;
};

// std::chrono::steady_clock.
TPainterClock& SteadyPainterClock();

// Owned by the document it paints (which joins its thread before letting it go);
// it reaches the document only to read it and, once, to say that it has ended.
class TGIFPainter {
 public:
  TGIFPainter(TGIFImage& image, TCanvas& surface, uint16_t options, const TRect& rect);
  ~TGIFPainter();
  TGIFPainter(const TGIFPainter&) = delete;
  TGIFPainter& operator=(const TGIFPainter&) = delete;

  // Lets the thread of a threaded painter run.
  void Start();
  // Marks the painter terminated and cuts a wait short, so that it ends at its
  // next check. User-interface thread.
  void Stop();
  bool Terminated() const { return terminated_.load(); }
  bool Threaded() const { return Options & PaintAsync; }
  // True once Detach has run; the document frees the painter after that.
  bool Detached() const { return detached_.load(); }
  // Tells the document that the painter has ended, lets go of it and frees the
  // buffers. User-interface thread.
  void Detach();

  // Painting state, readable by the handlers (they run on the user-interface thread).
  TGIFImage* Image;
  TCanvas& Surface;
  TRect TargetRect;
  uint16_t Options;
  int32_t Speed;
  int ActiveFrame = -1;
  TGIFDisposal Disposal = TGIFDisposal::DoNotDispose;
  TGIFDisposal PreviousDisposal = TGIFDisposal::DoNotDispose;
  std::unique_ptr<TBitmap> BackupBuffer, FrameBuffer, BackgroundBuffer;
  // The buffer the painter composes into when its document draws through one
  // (Surface is its canvas); the document takes it back to keep on show when
  // the painter ends. Read and replaced only under the document's cache lock.
  std::unique_ptr<TBitmap> ComposeBuffer;
  // True when the painter draws into its ComposeBuffer or into buffer.
  bool Composes(const TBitmap* buffer) const;
  bool Restart = false;
  std::atomic<bool> Started{false};
  std::unique_ptr<TWakeEvent> WakeEvent;
  // The error that stopped the painter, and where it happened.
  std::exception_ptr Failure;
  const char* FailurePlace = nullptr;
  // A copy of the document's events.
  const TGIFPainterEvents Events;

 private:
  friend TGIFPainter* NewPainter(TGIFImage&, TCanvas&, uint16_t, const TRect&);
  friend bool DeferChange(TGIFImage& image, const void* sender);
  friend bool DeferWarning(TGIFImage& image, const TPersistent* sender, int severity,
                           const std::string& message);

  void MakeBuffers();
  TColor BackgroundColor() const;
  void Run();
  void Execute();
  void Animate();
  void PaintFrames(TAnimationPass& pass);
  // Builds the frame's raster and waits for its time, taking the pass through
  // the frame's step.
  void WaitFrame(TGIFSubImage& frame, const TFrameFacts& facts, TAnimationPass& pass);
  void InlineSleep(int64_t ms);
  void BuildFrameRaster(TGIFSubImage& frame);
  void DirectStep();
  void BufferedStep();
  void RestoreBackground();
  // Runs step on the user-interface thread (directly without PaintAsync); skipped
  // once the painter is terminated.
  void HandOver(const std::function<void()>& step);
  void Signal(const TGIFPainterEvent& handler);

  TPainterClock& clock_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> detached_{false};
  // A change the document signalled while this painter's thread built a raster.
  bool changePending_ = false;
  const void* changeSender_ = nullptr;
  // Warnings the document raised meanwhile, in order.
  struct PendingWarning {
    const TPersistent* sender;
    int severity;
    std::string message;
  };
  std::vector<PendingWarning> pendingWarnings_;
  std::thread thread_;
  std::mutex startLock_;
  std::condition_variable startSignal_;
  bool startAllowed_ = false;
  // What the painter is doing, for FailurePlace.
  const char* stage_ = "starting";
};

// On a painter's own thread, records a change signal of its document to hand it to
// the user-interface thread later and answers true; elsewhere false.
bool DeferChange(TGIFImage& image, const void* sender);
// The same for a warning: handlers only ever run on the user-interface thread.
bool DeferWarning(TGIFImage& image, const TPersistent* sender, int severity,
                  const std::string& message);

// Makes the document's active painter on surface in rect, or none (empty document
// or rectangle). A threaded painter is returned suspended; an inline one runs to
// its end here (its failure is raised again) and none is returned.
TGIFPainter* NewPainter(TGIFImage& image, TCanvas& surface, uint16_t options, const TRect& rect);

}  // namespace tw
