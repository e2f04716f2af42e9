#include "gif/AnimationStep.h"

#include <algorithm>
#include <limits>

#include "gif/GIFImage.h"
#include "gif/GIFPainter.h"

namespace tw {

void ApplyLoopExtension(TAnimationPass& pass, const TGIFSubImage& frame, int frameIndex,
                        bool threaded, uint16_t options) {
  for (int k = 0; k < frame.ExtensionList.ItemCount() && !pass.loopSeen; ++k) {
    const TGIFExtension* ext = frame.ExtensionList.Extension(k);
    if (ext->Class() != TGIFExtensionClass::NSLoop) continue;
    pass.loopSeen = true;
    const int count = static_cast<const TGIFAppExtNSLoop*>(ext)->LoopCount;
    pass.passesLeft = count;
    if (threaded && (count == 0 || (options & PaintLoopForever))) pass.passesLeft = -1;
    pass.loopStart = frameIndex;
  }
}

int DelayAfter(const TGIFSubImage& frame, bool threaded) {
  const TGIFGraphicControlExtension* control = frame.ControlExtension();
  if (!control || control->DelayTime() == 0) return DefaultDelay;
  const int delay = std::max<int>(control->DelayTime(), MinimumDelay);
  return threaded ? delay : std::min(delay, MaximumDelay);
}

TFrameWait TimeFrameWait(TAnimationPass& pass, int64_t delay, int32_t speed, bool threaded,
                         int64_t now) {
  TFrameWait wait;
  if (speed > 0) {
    const int64_t wanted = delay * DelayUnitMs - (now - pass.lastTime - pass.compensation) / 2;
    if (wanted >= std::numeric_limits<int>::min() / 100 &&
        wanted <= std::numeric_limits<int>::max() / 100) {
      wait.ms = MulDiv(static_cast<int>(wanted), 100, speed);
      pass.compensation = wait.ms;
    } else {
      wait.ms = int64_t(MaximumDelay) * DelayUnitMs;
      pass.compensation = 0;
    }
  } else {
    wait.endless = threaded;
    wait.ms = int64_t(MaximumDelay) * DelayUnitMs;
  }
  pass.lastTime = now;
  return wait;
}

}  // namespace tw
