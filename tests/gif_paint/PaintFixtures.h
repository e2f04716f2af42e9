// Small GIF documents built in memory, and a clock that runs without sleeping.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFPainter.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"

namespace tw::test {

inline constexpr TColor Red = MakeColor(255, 0, 0);
inline constexpr TColor Green = MakeColor(0, 255, 0);
inline constexpr TColor Blue = MakeColor(0, 0, 255);
inline constexpr TColor Black = MakeColor(0, 0, 0);
inline constexpr TColor Cyan = MakeColor(0, 255, 255);

// A frame described for MakeGif: its place, pixels and control extensions.
struct FrameLayout {
  FrameLayout(int l, int t, int w, int h, std::vector<uint8_t> px,
              std::vector<int> disposalList = {1}, int delayTime = 0,
              std::optional<uint8_t> transparentIndex = std::nullopt)
      : left(l),
        top(t),
        width(w),
        height(h),
        pixels(std::move(px)),
        disposals(std::move(disposalList)),
        delay(delayTime),
        transparent(transparentIndex) {}
  int left, top, width, height;
  std::vector<uint8_t> pixels;
  // Disposal methods of the frame's graphic control extensions, in order; none
  // for a frame without one.
  std::vector<int> disposals;
  int delay;
  std::optional<uint8_t> transparent;
};

// A document on a width x height screen whose global table is red, green, blue,
// black; the first frame carries a loop extension when loopCount is given.
inline std::unique_ptr<TGIFImage> MakeGif(int width, int height,
                                          const std::vector<FrameLayout>& frames,
                                          std::optional<uint16_t> loopCount = std::nullopt) {
  auto image = std::make_unique<TGIFImage>();
  for (TColor c : {Red, Green, Blue, Black}) image->LogicalScreen.GlobalColorTable.AddColor(c);
  image->SetWidth(width);
  image->SetHeight(height);
  for (const FrameLayout& layout : frames) {
    auto owned = std::make_unique<TGIFSubImage>(image.get());
    TGIFSubImage& frame = *owned;
    image->Frames.AddItem(std::move(owned));
    frame.SetFrameBounds(layout.left, layout.top, layout.width, layout.height);
    frame.Pixels.assign(layout.pixels.begin(), layout.pixels.end());
    if (loopCount && image->FrameCount() == 1) {
      auto loop = std::make_unique<TGIFAppExtNSLoop>(frame);
      loop->LoopCount = *loopCount;
      frame.ExtensionList.AddItem(std::move(loop));
    }
    for (int disposal : layout.disposals) {
      auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
      gce->SetDisposalMethod(disposal);
      gce->SetDelayTime(static_cast<uint16_t>(layout.delay));
      if (layout.transparent) {
        gce->SetTransparentFlag(true);
        gce->SetTransparentIndex(*layout.transparent);
      }
      frame.ExtensionList.AddItem(std::move(gce));
    }
  }
  return image;
}

// A width x height raster filled with colour.
inline std::unique_ptr<TBitmap> Filled(int width, int height, TColor color) {
  auto raster = std::make_unique<TBitmap>();
  raster->SetPixelFormat(TRasterFormat::rf24Bit);
  raster->SetSize(width, height);
  raster->Canvas().BrushColor = color;
  raster->Canvas().FillRect({0, 0, width, height});
  return raster;
}

inline std::vector<TColor> Row(const TBitmap& raster, int y = 0) {
  std::vector<TColor> row;
  for (int x = 0; x < raster.Width(); ++x) row.push_back(raster.PixelColor(x, y));
  return row;
}

// Time moves only by the waits asked of it (and by Advance), so an animation runs
// as fast as its steps can be handed over.
class FakeClock final : public TPainterClock {
 public:
  int64_t Now() override { return now_.load(); }
  bool WaitFor(TWakeEvent* event, int64_t ms) override {
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(ms);
    }
    if (event && event->WaitFor(ms < 0 ? -1 : 0)) return true;
    now_ += ms;
    return false;
  }
  void Advance(int64_t ms) { now_ += ms; }
  std::vector<int64_t> Waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::atomic<int64_t> now_{1000};
  std::mutex mutex_;
  std::vector<int64_t> waits_;
};

}  // namespace tw::test
