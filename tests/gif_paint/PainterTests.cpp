// Animation painters: frame order and loops, timing, disposal composition,
// stopping, failures and destruction, all driven from this (user-interface) thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "gif/GIFPainter.h"
#include "raster/Errors.h"
#include "raster/HandOver.h"
#include "tests/gif_paint/PaintFixtures.h"

namespace tw::test {
namespace {

using Clock = std::chrono::steady_clock;

class PainterTest : public ::testing::Test {
 protected:
  void SetUp() override { THandOverQueue::Instance().MarkUiThread(); }

  // Draws image onto a cyan surface of the screen's size with the fake clock.
  void StartAnimation(TGIFImage& image) {
    image.SetPainterClock(&clock);
    surface = Filled(image.Width(), image.Height(), Cyan);
    image.Draw(surface->Canvas(), {0, 0, image.Width(), image.Height()});
  }
  static void WaitForEnd(TGIFImage& image) {
    THandOverQueue::Instance().WaitUntil([&] { return image.ActivePainter() == nullptr; });
  }
  // Blocks until a painter posts a step, without running it.
  static void WaitForNextPost() {
    THandOverQueue& queue = THandOverQueue::Instance();
    // Shared with the handler: a poster may still call its copy after we return.
    struct Posted {
      std::promise<void> promise;
      std::once_flag once;
    };
    auto posted = std::make_shared<Posted>();
    std::future<void> future = posted->promise.get_future();
    queue.SetWakeHandler(
        [posted] { std::call_once(posted->once, [&] { posted->promise.set_value(); }); });
    if (!queue.HasPending()) future.wait();
    queue.SetWakeHandler(nullptr);
  }

  FakeClock clock;
  std::unique_ptr<TBitmap> surface;
};

std::vector<FrameLayout> ThreeSolidFrames(int delay = 0) {
  std::vector<FrameLayout> frames;
  for (uint8_t i = 0; i < 3; ++i) frames.push_back({0, 0, 1, 1, {i}, {1}, delay, std::nullopt});
  return frames;
}

struct LoopCase {
  const char* name;
  std::optional<uint16_t> loopCount;
  std::vector<int> frames;  // painted, in order
};

class PainterLoopTest : public PainterTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(PainterLoopTest, PaintsFramesInOrderForEachPlay) {
  const LoopCase& c = GetParam();
  auto image = MakeGif(1, 1, ThreeSolidFrames(), c.loopCount);
  std::vector<int> painted;
  image->SetPainterEvents({.AfterPaint = [&](TGIFPainter& painter) {
    painted.push_back(painter.ActiveFrame);
    // An endless animation is stopped once it has gone round more than once.
    if (painted.size() == c.frames.size() && !c.loopCount.value_or(1)) painter.Stop();
  }});
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(painted, c.frames);
  EXPECT_EQ(image->PainterCount(), 0);
  // The last composed frame stays on show.
  ASSERT_TRUE(image->RasterCache());
  EXPECT_EQ(image->RasterCache()->PixelColor(0, 0), painted.back() == 2 ? Blue : Green);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, PainterLoopTest,
    ::testing::Values(LoopCase{"NoLoopExtension", std::nullopt, {0, 1, 2}},
                      LoopCase{"LoopCountOne", 1, {0, 1, 2}},
                      LoopCase{"LoopCountThree", 3, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
                      LoopCase{"LoopCountZeroIsEndless", 0, {0, 1, 2, 0, 1, 2, 0, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PainterTest, FirstFrameRasterMadeBeforeDrawingLeavesTheAnimationRunning) {
  auto image = MakeGif(1, 1, ThreeSolidFrames(), 1);
  TBitmap converted;
  converted.Assign(image.get());  // frame 0 on the logical screen, kept by the document
  std::vector<int> painted;
  image->SetPainterEvents(
      {.AfterPaint = [&](TGIFPainter& painter) { painted.push_back(painter.ActiveFrame); }});
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(painted, (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(image->RasterCache());
  EXPECT_EQ(image->RasterCache()->PixelColor(0, 0), Blue);
  EXPECT_EQ(converted.PixelColor(0, 0), Red);
}

TEST_F(PainterTest, FrameDelaysBecomeWaitsInMilliseconds) {
  for (auto [delay, ms] : {std::pair{0, 120}, {1, 36}, {2, 36}, {7, 84}, {500, 6000}}) {
    FakeClock fresh;
    auto image = MakeGif(1, 1, ThreeSolidFrames(delay));
    image->SetPainterClock(&fresh);
    auto target = Filled(1, 1, Cyan);
    image->Draw(target->Canvas(), {0, 0, 1, 1});
    WaitForEnd(*image);
    // The first frame is shown at once; each later one after the previous delay.
    EXPECT_EQ(fresh.Waits(), (std::vector<int64_t>{ms, ms})) << "delay " << delay;
  }
}

TEST_F(PainterTest, HalfOfAStepsOverrunComesOffTheNextWait) {
  auto image = MakeGif(1, 1, ThreeSolidFrames(10));
  // Every painting step takes 40 ms beyond its wait.
  image->SetPainterEvents({.AfterPaint = [&](TGIFPainter&) { clock.Advance(40); }});
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(clock.Waits(), (std::vector<int64_t>{100, 100}));
}

struct CompositionCase {
  const char* name;
  std::vector<FrameLayout> frames;
  std::vector<std::vector<TColor>> shown;  // the buffer raster after each frame
};

class PainterCompositionTest : public PainterTest,
                               public ::testing::WithParamInterface<CompositionCase> {};

TEST_P(PainterCompositionTest, DisposalMethodsComposeFrames) {
  const CompositionCase& c = GetParam();
  auto image = MakeGif(4, 1, c.frames);
  std::vector<std::vector<TColor>> shown;
  image->SetPainterEvents(
      {.AfterPaint = [&](TGIFPainter&) { shown.push_back(Row(*image->RasterCache())); }});
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(shown, c.shown);
}

// Surface cyan (C); table 0 red, 1 green, 2 blue, 3 black (transparent where marked).
constexpr TColor C = Cyan, R = Red, G = Green, B = Blue;
INSTANTIATE_TEST_SUITE_P(
    Disposal, PainterCompositionTest,
    ::testing::Values(CompositionCase{"KeepPaintsOverThroughTheMask",
                                      {{0, 0, 4, 1, {0, 0, 0, 0}, {0}, 0, std::nullopt},
                                       {1, 0, 2, 1, {1, 3}, {1}, 0, 3}},
                                      {{R, R, R, R}, {R, G, R, R}}},
                      CompositionCase{"BackgroundRestoresWhatWasUnderTheImage",
                                      {{0, 0, 2, 1, {0, 3}, {2}, 0, 3},
                                       {2, 0, 2, 1, {1, 1}, {1}, 0, std::nullopt},
                                       {0, 0, 1, 1, {2}, {1}, 0, std::nullopt}},
                                      {{R, C, C, C}, {C, C, G, G}, {B, C, G, G}}},
                      CompositionCase{"PreviousRestoresTheFrameBefore",
                                      {{0, 0, 4, 1, {0, 0, 0, 0}, {1}, 0, std::nullopt},
                                       {0, 0, 2, 1, {2, 3}, {3}, 0, 3},
                                       {3, 0, 1, 1, {1}, {1}, 0, std::nullopt}},
                                      {{R, R, R, R}, {B, R, R, R}, {R, R, R, G}}},
                      CompositionCase{"PreviousAfterBackgroundComposesOnTheBackup",
                                      {{0, 0, 2, 1, {0, 0}, {2}, 0, std::nullopt},
                                       {2, 0, 2, 1, {1, 3}, {3}, 0, 3},
                                       {0, 0, 1, 1, {2}, {1}, 0, std::nullopt}},
                                      {{R, R, C, C}, {C, C, G, C}, {B, C, C, C}}},
                      // The walk obeys the last graphic control extension of a frame, so the
                      // background buffer must exist for it too.
                      CompositionCase{"LastControlExtensionDecidesAndHasItsBuffer",
                                      {{0, 0, 2, 1, {0, 0}, {1, 2}, 0, std::nullopt},
                                       {2, 0, 2, 1, {1, 1}, {1}, 0, std::nullopt}},
                                      {{R, R, C, C}, {C, C, G, G}}},
                      CompositionCase{"UndefinedDisposalSkipsTheFrame",
                                      {{0, 0, 4, 1, {0, 0, 0, 0}, {3}, 0, std::nullopt},
                                       {0, 0, 4, 1, {1, 1, 1, 1}, {5}, 0, std::nullopt},
                                       {0, 0, 1, 1, {2}, {1}, 0, std::nullopt}},
                                      {{R, R, R, R}, {R, R, R, R}, {B, C, C, C}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PainterTest, StoppingMidWaitReturnsPromptlyAndRunsNoFurtherStep) {
  auto image = MakeGif(4, 1,
                       {{0, 0, 4, 1, {0, 0, 0, 0}, {3}, 500, std::nullopt},
                        {0, 0, 4, 1, {1, 1, 1, 1}, {3}, 500, std::nullopt}});
  int painted = 0, afterPaint = 0;
  image->SetPainterEvents({.Paint = [&](TGIFPainter&) { ++painted; },
                           .AfterPaint = [&](TGIFPainter&) { ++afterPaint; }});
  auto target = Filled(4, 1, Cyan);
  // The steady clock: the painter is to wait 6 s for its second frame. Draw
  // returns once the first frame is painted, before its after-paint signal.
  image->Draw(target->Canvas(), {0, 0, 4, 1});
  ASSERT_NE(image->ActivePainter(), nullptr);
  ASSERT_EQ(painted, 1);
  const auto before = Clock::now();
  image->StopDraw();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
  // Detached (which frees its buffers) and the buffer raster dropped.
  EXPECT_EQ(image->ActivePainter(), nullptr);
  EXPECT_EQ(image->PainterCount(), 0);
  EXPECT_FALSE(image->RasterCache());
  // StopDraw has joined the painter's thread: nothing can be posted any more.
  THandOverQueue::Instance().RunPending();
  EXPECT_EQ(painted, 1);
  EXPECT_LE(afterPaint, 1);
}

TEST_F(PainterTest, StepQueuedBeforeTheStopIsSkipped) {
  auto image = MakeGif(1, 1, ThreeSolidFrames());
  int painted = 0;
  image->SetPainterEvents({.Paint = [&](TGIFPainter&) { ++painted; }});
  StartAnimation(*image);
  ASSERT_EQ(painted, 1);
  // With the fake clock the painter posts its next step at once and blocks on it.
  WaitForNextPost();
  image->ActivePainter()->Stop();
  WaitForEnd(*image);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(image->PainterCount(), 0);
}

TEST_F(PainterTest, FailingStepStopsThePainterAndStaysOnItsThread) {
  auto image = MakeGif(1, 1, ThreeSolidFrames());
  image->SetPainterEvents({.AfterPaint = [&](TGIFPainter& painter) {
    if (painter.ActiveFrame == 1) throw GIFException("step failed");
  }});
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(image->PainterCount(), 0);
  // The frame painted before the failure stays on show.
  EXPECT_EQ(image->RasterCache()->PixelColor(0, 0), Green);
}

TEST_F(PainterTest, ChangeSignalsReachTheUserInterfaceThreadOnly) {
  auto image = MakeGif(1, 1, ThreeSolidFrames());
  // Frame rasters built on the painter thread signal a change with this set.
  image->SetPaletteModified(true);
  const auto ui = std::this_thread::get_id();
  int fromFrames = 0, elsewhere = 0;
  image->OnChange = [&](const void* sender) {
    if (std::this_thread::get_id() != ui) ++elsewhere;
    for (int i = 0; i < image->FrameCount(); ++i)
      if (sender == image->Frame(i)) ++fromFrames;
  };
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_GE(fromFrames, 2);
}

TEST_F(PainterTest, WarningsWhileBuildingAFrameReachTheUserInterfaceThread) {
  // Index 7 lies past the four-entry table: the dithered raster warns about it.
  auto image = MakeGif(1, 1, {{0, 0, 1, 1, {0}}, {0, 0, 1, 1, {7}}}, 1);
  image->SetPaintOptions((image->PaintOptions() | PaintDither) & ~PaintAutoDither);
  const auto ui = std::this_thread::get_id();
  std::vector<std::string> warnings;
  int elsewhere = 0;
  image->SetWarningHandler([&](const TPersistent*, int, const std::string& message) {
    if (std::this_thread::get_id() != ui) ++elsewhere;
    warnings.push_back(message);
  });
  StartAnimation(*image);
  WaitForEnd(*image);
  EXPECT_EQ(elsewhere, 0);
  EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
}

TEST_F(PainterTest, DocumentDestroyedWhileAnimatingStopsItsPainter) {
  auto image = MakeGif(
      4, 1, {{0, 0, 4, 1, {0, 0, 0, 0}, {2}, 1, std::nullopt}, {0, 0, 2, 1, {1, 3}, {3}, 1, 3}}, 0);
  int steps = 0;
  image->SetPainterEvents({.AfterPaint = [&](TGIFPainter&) { ++steps; }});
  auto target = Filled(4, 1, Cyan);
  image->Draw(target->Canvas(), {0, 0, 4, 1});
  THandOverQueue::Instance().WaitUntil([&] { return steps >= 4; });
  const auto before = Clock::now();
  image.reset();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
  const int seen = steps;
  // Destruction has joined the painter's thread: nothing can be posted any more.
  THandOverQueue::Instance().RunPending();
  EXPECT_EQ(steps, seen);
}

TEST_F(PainterTest, RepaintsDrawTheLastComposedFrameScaled) {
  auto image = MakeGif(
      2, 1,
      {{0, 0, 2, 1, {0, 1}, {1}, 500, std::nullopt}, {0, 0, 2, 1, {2, 2}, {1}, 500, std::nullopt}});
  StartAnimation(*image);
  auto window = Filled(4, 2, Cyan);
  image->Draw(window->Canvas(), {0, 0, 4, 2});
  EXPECT_EQ(Row(*window, 1), (std::vector<TColor>{R, R, G, G}));
  image->StopDraw();
}

TEST_F(PainterTest, WithoutPaintAsyncTheAnimationRunsInsideDraw) {
  auto image = MakeGif(1, 1, ThreeSolidFrames(), 2);
  image->SetPaintOptions(image->PaintOptions() & ~PaintAsync);
  std::vector<int> painted;
  image->SetPainterEvents(
      {.AfterPaint = [&](TGIFPainter& painter) { painted.push_back(painter.ActiveFrame); }});
  StartAnimation(*image);
  EXPECT_EQ(painted, (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(image->ActivePainter(), nullptr);
  EXPECT_EQ(image->PainterCount(), 0);
}

}  // namespace
}  // namespace tw::test
