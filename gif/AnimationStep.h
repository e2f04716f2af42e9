// The animation's arithmetic apart from threads and drawing: the small state one
// animation carries from frame to frame, and the one step that each frame takes
// it through. The painter drives it with its clock; tests drive it with numbers.
//
// Invariants: AnimationStep reads nothing but its arguments and changes nothing
// but the pass; frames are described by their facts, so the step never looks at
// a document. A pass starts with one play left and no delay pending: the first
// frame of an animation is shown at once.
#pragma once

#include <cstdint>
#include <optional>

#include "gif/GIFFormat.h"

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

// What the animation needs to know of one frame.
struct TFrameFacts {
  std::optional<uint16_t> loopCount;  // its first loop extension's count
  uint16_t delayTime = 0;             // its first control extension's; 0: none
  // The disposal its last graphic control extension asks for.
  TGIFDisposal disposal = TGIFDisposal::DoNotDispose;
};

// How the painter runs: on a thread of its own, looping for ever whatever the
// file says, at speed percent.
struct TAnimationMode {
  bool threaded = true;
  bool loopForever = false;
  int32_t speed = 100;
};

TFrameFacts FactsOf(const TGIFSubImage& frame);

// The first loop extension met since the start sets the passes (endless for a
// count of 0, or with loopForever, when threaded) and makes frameIndex the loop
// start.
void ApplyLoopExtension(TAnimationPass& pass, const TFrameFacts& frame, int frameIndex,
                        const TAnimationMode& mode);

// Delay units after showing frame: its Delay Time, DefaultDelay for none or 0,
// at least MinimumDelay, and at most MaximumDelay when not threaded.
int DelayAfter(const TFrameFacts& frame, bool threaded);

struct TFrameWait {
  int64_t ms = 0;
  bool endless = false;  // wait until woken
};

// The wait before a frame of delay units at speed percent, the clock reading
// now; half of what the last step took beyond its wait comes off. Sets lastTime
// and compensation for the next frame.
TFrameWait TimeFrameWait(TAnimationPass& pass, int64_t delay, int32_t speed, bool threaded,
                         int64_t now);

// One frame's step, the clock reading now: the wait before the frame is shown
// (none when no delay is pending), then what the frame does to the pass: its
// loop extension, and the delay pending after it.
std::optional<TFrameWait> AnimationStep(TAnimationPass& pass, const TFrameFacts& frame,
                                        int frameIndex, const TAnimationMode& mode, int64_t now);

}  // namespace tw
