// The animation's arithmetic apart from threads and drawing: the state one
// animation carries from frame to frame, what a frame's extensions do to it,
// how long a frame stays and how the wait before the next one is timed. The
// painter drives these; tests drive them with a clock of their own.
#pragma once

#include <cstdint>

namespace tw {

class TGIFSubImage;

struct TAnimationPass {
  int passesLeft = 1;        // passes over the frames still to run; -1: endless
  int loopStart = 0;         // the frame each further pass starts at
  bool loopSeen = false;     // the loop extension has been obeyed since the start
  int pendingDelay = 0;      // delay units before the next frame is shown
  int64_t lastTime = 0;      // the clock when the last wait began or was cut short
  int64_t compensation = 0;  // what the last wait was meant to take, in ms
};

// The first loop extension met since the start sets the passes (endless for a
// count of 0 or PaintLoopForever, when threaded) and makes frameIndex the loop
// start.
void ApplyLoopExtension(TAnimationPass& pass, const TGIFSubImage& frame, int frameIndex,
                        bool threaded, uint16_t options);

// Delay units after showing frame: its Delay Time, DefaultDelay for none or 0,
// at least MinimumDelay, and at most MaximumDelay when not threaded.
int DelayAfter(const TGIFSubImage& frame, bool threaded);

struct TFrameWait {
  int64_t ms = 0;
  bool endless = false;  // wait until woken
};

// The wait before a frame of delay units at speed percent, the clock reading
// now; half of what the last step took beyond its wait comes off. Sets lastTime
// and compensation for the next frame.
TFrameWait TimeFrameWait(TAnimationPass& pass, int64_t delay, int32_t speed, bool threaded,
                         int64_t now);

}  // namespace tw
