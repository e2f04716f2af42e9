// The animation's arithmetic on its own, with no thread, clock or surface: the
// loop extension, the delay after a frame and the timing of the wait.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gif/AnimationStep.h"
#include "gif/GIFPainter.h"
#include "tests/gif_paint/PaintFixtures.h"

namespace tw::test {
namespace {

TEST(AnimationStep, LoopExtensionIsObeyedOnceAndCountZeroIsEndlessWhenThreaded) {
  struct Case {
    uint16_t count;
    bool threaded;
    uint16_t options;
    int passes;
  } cases[] = {
      {3, true, 0, 3},
      {0, true, 0, -1},
      {0, false, 0, 0},
      {3, true, PaintLoopForever, -1},
      {3, false, PaintLoopForever, 3},
  };
  for (const Case& c : cases) {
    const auto image = MakeGif(2, 1, {{0, 0, 2, 1, {0, 1}}, {0, 0, 2, 1, {1, 0}}}, c.count);
    const TFrameFacts facts = FactsOf(*image->Frame(0));
    const TAnimationMode mode{c.threaded, (c.options & PaintLoopForever) != 0, 100};
    TAnimationPass pass;
    ApplyLoopExtension(pass, facts, 4, mode);
    EXPECT_EQ(pass.passesLeft, c.passes) << c.count << " " << c.threaded;
    EXPECT_EQ(pass.loopStart, 4);
    // Met again on a later pass: no longer counts.
    pass.passesLeft = 1;
    ApplyLoopExtension(pass, facts, 0, mode);
    EXPECT_EQ(pass.passesLeft, 1);
    EXPECT_EQ(pass.loopStart, 4);
  }
}

TEST(AnimationStep, DelayAfterAFrame) {
  struct Case {
    int delay;  // -1: no control extension
    bool threaded;
    int units;
  } cases[] = {{-1, true, DefaultDelay}, {0, true, DefaultDelay},
               {1, true, MinimumDelay},  {7, false, 7},
               {5000, true, 5000},       {5000, false, MaximumDelay}};
  for (const Case& c : cases) {
    const auto image = MakeGif(
        1, 1, {{0, 0, 1, 1, {0}, c.delay < 0 ? std::vector<int>{} : std::vector<int>{1}, c.delay}});
    EXPECT_EQ(DelayAfter(FactsOf(*image->Frame(0)), c.threaded), c.units) << c.delay;
  }
}

TEST(AnimationStep, WaitIsShortenedByHalfTheOverrunAndScaledBySpeed) {
  TAnimationPass pass;
  pass.lastTime = 1000;
  pass.compensation = 100;
  // 10 units = 120 ms; the last step took 140 ms against 100 planned: 20 off.
  TFrameWait wait = TimeFrameWait(pass, 10, 100, true, 1140);
  EXPECT_EQ(wait.ms, 100);
  EXPECT_FALSE(wait.endless);
  EXPECT_EQ(pass.compensation, 100);
  EXPECT_EQ(pass.lastTime, 1140);
  // At half speed the wait doubles.
  wait = TimeFrameWait(pass, 10, 50, true, 1240);
  EXPECT_EQ(wait.ms, 240);
  // Speed 0 waits until woken when threaded, a long fixed time inline.
  wait = TimeFrameWait(pass, 10, 0, true, 2000);
  EXPECT_TRUE(wait.endless);
  wait = TimeFrameWait(pass, 10, 0, false, 2000);
  EXPECT_FALSE(wait.endless);
  EXPECT_EQ(wait.ms, int64_t(MaximumDelay) * DelayUnitMs);
  // A wait that cannot be scaled falls back to the longest delay.
  wait = TimeFrameWait(pass, int64_t{1} << 40, 100, true, 2000);
  EXPECT_EQ(wait.ms, int64_t(MaximumDelay) * DelayUnitMs);
  EXPECT_EQ(pass.compensation, 0);
}

TEST(AnimationStep, OneStepPerFrameOverThePassState) {
  // Three frames of 5, none and 2 units, the first looping twice; threaded at
  // full speed, each step exactly on time.
  const TFrameFacts frames[] = {{2, 5, TGIFDisposal::DoNotDispose},
                                {std::nullopt, 0, TGIFDisposal::RestoreBackground},
                                {std::nullopt, 2, TGIFDisposal::DoNotDispose}};
  const TAnimationMode mode;
  TAnimationPass pass;
  int64_t now = 0;
  std::vector<int64_t> waits;
  for (int i = 0; i < 3; ++i) {
    const std::optional<TFrameWait> wait = AnimationStep(pass, frames[i], i, mode, now);
    if (i == 0) {
      EXPECT_FALSE(wait) << "the first frame is shown at once";
      continue;
    }
    ASSERT_TRUE(wait);
    waits.push_back(wait->ms);
    now += wait->ms;
  }
  EXPECT_EQ(waits, (std::vector<int64_t>{5 * DelayUnitMs, DefaultDelay * DelayUnitMs}));
  EXPECT_EQ(pass.passesLeft, 2);
  EXPECT_EQ(pass.loopStart, 0);
  EXPECT_EQ(pass.pendingDelay, MinimumDelay) << "2 units are raised to the minimum";
  // A loop extension met again on a later pass changes nothing.
  pass.passesLeft = 1;
  AnimationStep(pass, frames[0], 0, mode, now);
  EXPECT_EQ(pass.passesLeft, 1);
}

TEST(AnimationStep, FactsOfAFrame) {
  // Two control extensions: the first gives the delay, the last the disposal.
  const auto image = MakeGif(1, 1, {{0, 0, 1, 1, {0}, {1, 2}, 7}}, 3);
  const TFrameFacts facts = FactsOf(*image->Frame(0));
  EXPECT_EQ(facts.loopCount, 3);
  EXPECT_EQ(facts.delayTime, 7);
  EXPECT_EQ(facts.disposal, TGIFDisposal::RestoreBackground);
}

}  // namespace
}  // namespace tw::test
