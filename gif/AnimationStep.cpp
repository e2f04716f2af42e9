/*
 * Steps a GIF animation one frame at a time, with no threads or drawing. FactsOf reduces a frame
 * to its loop count, first delay and last disposal. AnimationStep then takes one pass state
 * through that frame. It first times the wait for the delay the previous frame left pending, then
 * lets this frame's loop extension set the passes, and finally queues this frame's own delay for
 * the next step.
 */
#include "gif/AnimationStep.h"

#include <algorithm>
#include <limits>

#include "gif/GIFImage.h"
#include "gif/GIFPainter.h"

namespace tw {

TFrameFacts FactsOf(const TGIFSubImage& frame) {
  TFrameFacts facts;
  for (int k = 0; k < frame.ExtensionList.ItemCount(); ++k) {
    const TGIFExtension* ext = frame.ExtensionList.Extension(k);
    if (ext->Class() == TGIFExtensionClass::NSLoop && !facts.loopCount)
      facts.loopCount = static_cast<const TGIFAppExtNSLoop*>(ext)->LoopCount;
  }
  if (const TGIFGraphicControlExtension* control = frame.ControlExtension())
    facts.delayTime = control->DelayTime();
  // The last graphic control extension counts.
  frame.FindControlExtension([&facts](const TGIFGraphicControlExtension& control) {
    facts.disposal = control.Disposal();
    return false;
  });
  return facts;
}

void ApplyLoopExtension(TAnimationPass& pass, const TFrameFacts& frame, int frameIndex,
                        const TAnimationMode& mode) {
  if (pass.loopSeen || !frame.loopCount) return;
  pass.loopSeen = true;
  const int count = *frame.loopCount;
  pass.passesLeft = count;
  // Only a threaded painter loops endlessly; unthreaded, a loop count of 0 leaves passesLeft at 0.
  if (mode.threaded && (count == 0 || mode.loopForever)) pass.passesLeft = -1;
  pass.loopStart = frameIndex;
}

int DelayAfter(const TFrameFacts& frame, bool threaded) {
  if (frame.delayTime == 0) return DefaultDelay;
  const int delay = std::max<int>(frame.delayTime, MinimumDelay);
  return threaded ? delay : std::min(delay, MaximumDelay);
}

TFrameWait TimeFrameWait(TAnimationPass& pass, int64_t delay, int32_t speed, bool threaded,
                         int64_t now) {
  TFrameWait wait;
  if (speed > 0) {
    // now - lastTime - compensation is how far the last wait overran its target, and half of it
    // comes off: meant 100 ms, took 140, so 20 ms less.
    const int64_t wanted = delay * DelayUnitMs - (now - pass.lastTime - pass.compensation) / 2;
    // Keeps wanted small enough that multiplying it by 100 stays in int range; outside that range
    // the longest wait is used and compensation is dropped.
    if (wanted >= std::numeric_limits<int>::min() / 100 &&
        wanted <= std::numeric_limits<int>::max() / 100) {
      wait.ms = MulDiv(static_cast<int>(wanted), 100, speed);
      pass.compensation = wait.ms;
    } else {
      wait.ms = int64_t(MaximumDelay) * DelayUnitMs;
      pass.compensation = 0;
    }
  } else {
    // At a speed of 0 or less, a threaded painter waits until it is woken.
    wait.endless = threaded;
    wait.ms = int64_t(MaximumDelay) * DelayUnitMs;
  }
  pass.lastTime = now;
  return wait;
}

std::optional<TFrameWait> AnimationStep(TAnimationPass& pass, const TFrameFacts& frame,
                                        int frameIndex, const TAnimationMode& mode, int64_t now) {
  std::optional<TFrameWait> wait;
  if (pass.pendingDelay > 0)
    wait = TimeFrameWait(pass, pass.pendingDelay, mode.speed, mode.threaded, now);
  ApplyLoopExtension(pass, frame, frameIndex, mode);
  pass.pendingDelay = DelayAfter(frame, mode.threaded);
  return wait;
}

}  // namespace tw
