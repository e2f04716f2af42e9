// GIF frames to rasters: the frame raster with its transparency mask, the
// document's first-frame raster, and drawing one frame into a rectangle.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "gif/FrameAreas.h"
#include "gif/FrameMask.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/DIB.h"
#include "raster/PixelLimit.h"

namespace tw {

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t product = int64_t(a) * b;
  int64_t q = product / c;
  const int64_t r = product % c;
  // Rounded to the nearest integer, halves away from zero.
  if (2 * std::llabs(r) >= std::llabs(int64_t(c))) q += ((product < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int>(q);
}

TRect ScaleFrameRect(const TGIFSubImage& frame, const TRect& rect) {
  const TGIFImage* image = frame.OwnerImage;
  const int sw = image ? image->Width() : 0, sh = image ? image->Height() : 0;
  if (sw == 0 || sh == 0) return {rect.Left, rect.Top, rect.Left, rect.Top};
  return {rect.Left + MulDiv(frame.FrameLeft(), rect.Width(), sw),
          rect.Top + MulDiv(frame.FrameTop(), rect.Height(), sh),
          rect.Left + MulDiv(frame.FrameLeft() + frame.FrameWidth(), rect.Width(), sw),
          rect.Top + MulDiv(frame.FrameTop() + frame.FrameHeight(), rect.Height(), sh)};
}

static void StretchFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect,
                         bool transparent) {
  // Built (with its mask, when pending) before either is looked at. Only this
  // thread drops them, so they stay while they are drawn.
  TBitmap* raster = frame.FrameRaster();
  if (raster == nullptr) return;
  if (transparent && frame.HasTransparency()) {
    if (const TGIFMask* mask = frame.MaskCache()) {
      canvas.MaskedStretchCopy(rect, *raster, mask->Bits.data(), mask->Width, mask->Height);
      return;
    }
  }
  canvas.StretchDraw(rect, *raster);
}

void DrawFrame(TGIFSubImage& frame, TCanvas& canvas, const TRect& rect, bool tile,
               bool transparent) {
  if (frame.IsEmptyFrame()) return;
  // Tiling repeats the frame at its natural size, placed as on the logical screen.
  ForEachFrameArea(frame, rect, tile,
                   [&](const TRect& area) { StretchFrame(frame, canvas, area, transparent); });
}

TBitmap* TGIFSubImage::FrameRaster() const {
  TBitmap* raster = nullptr;
  bool modified = false;
  {
    const auto cacheLock = LockCaches(OwnerImage);
    if (rasterCache_) return rasterCache_.get();
    if (IsEmptyFrame()) return nullptr;
    rasterCache_ = OwnerImage && OwnerImage->DitherFrames() ? BuildDitheredRaster() : BuildRaster();
    raster = rasterCache_.get();
    modified = OwnerImage && OwnerImage->PaletteModified();
  }
  // Signalled with the lock released: handlers may draw the document.
  if (modified) OwnerImage->Changed(this);
  return raster;
}

namespace {

// The frame's colour table as an 8-bit raster holds it: 256 entries, the frame's
// colours then black, flags cleared.
PaletteRef RasterPalette(const PaletteRef& palette) {
  TLogPalette entries(256, TPaletteEntry{0, 0, 0, 0});
  const size_t given = palette ? std::min<size_t>(palette->size(), 256) : 0;
  for (size_t i = 0; i < given; ++i) {
    const TPaletteEntry& e = (*palette)[i];
    entries[i] = {e.Red, e.Green, e.Blue, 0};
  }
  return MakePalette(std::move(entries));
}

}  // namespace

std::unique_ptr<TBitmap> TGIFSubImage::BuildRaster() const {
  const int width = FrameWidth(), height = FrameHeight();
  // The rows go straight from the frame's pixels into the raster's store. Sizes
  // are refused as the row writer refuses them, with its message.
  constexpr int64_t headerBytes = 14 + 40 + 256 * 4;
  if (width <= 0 || height <= 0) RaiseGIFError(gifmsg::InvalidDimensions);
  const int64_t storeBytes = AlignedRowBytes(width, 8, 32) * height;
  if (storeBytes > INT32_MAX - headerBytes) throw EOutOfMemory(gifmsg::DIBAllocation);
  auto raster = std::make_unique<TBitmap>();
  try {
    raster->SetPixelFormat(TRasterFormat::rf8Bit);
    raster->SetPalette(RasterPalette(FramePaletteLocked()));
    raster->SetSize(width, height);
  } catch (const EOutOfMemory&) {
    throw EOutOfMemory(gifmsg::DIBAllocation);
  }
  const TGIFGraphicControlExtension* control = ControlExtension();
  TFrameMaskBuilder mask(maskPending_ && HasTransparency() && !maskCache_ && control, width,
                         height);
  maskPending_ = false;
  const uint8_t transparent = mask.Active() ? control->TransparentIndex() : 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = Pixels.data() + int64_t(y) * width;
    std::memcpy(raster->ScanLine(y), src, static_cast<size_t>(width));
    if (mask.Active()) mask.MarkRow(y, src, width, transparent);
  }
  raster->SetPaletteModified(true);
  raster->Changed(raster.get());
  if (auto built = mask.Take()) maskCache_ = std::move(built);
  return raster;
}

void TGIFSubImage::AssignTo(TPersistent* dest) const {
  if (auto* raster = dynamic_cast<TBitmap*>(dest)) {
    raster->Assign(FrameRaster());
    return;
  }
  TGIFItem::AssignTo(dest);
}

TBitmap* TGIFImage::FirstFrame() const {
  if (FrameCount() == 0) return nullptr;
  // Only this thread makes or drops it: no lock needed to look.
  if (firstFrame_) return firstFrame_.get();
  // Built aside and cached only when complete, so a failure leaves no half-made
  // raster behind.
  auto raster = std::make_unique<TBitmap>();
  TGIFSubImage& first = *Frame(0);
  if (first.FrameWidth() == Width() && first.FrameHeight() == Height()) {
    raster->Assign(first.FrameRaster());
  } else {
    CheckPixelLimit(Width(), Height());
    raster->SetPixelFormat(TRasterFormat::rfDevice);
    raster->SetPalette(ResolvePalette(nullptr));
    raster->SetHeight(Height());
    raster->SetWidth(Width());
    // A zero logical screen leaves nothing to draw on (and nothing to scale by).
    if (Width() > 0 && Height() > 0) {
      TCanvas& canvas = raster->Canvas();
      DrawFrame(first, canvas, canvas.ClipRect(), false, false);
    }
  }
  raster->OnChange = forwardChange_;
  const auto cacheLock = LockCaches();
  firstFrame_ = std::move(raster);
  return firstFrame_.get();
}

void TGIFImage::AssignTo(TPersistent* dest) const {
  if (auto* raster = dynamic_cast<TBitmap*>(dest)) {
    raster->Assign(FirstFrame());
    return;
  }
  TGraphic::AssignTo(dest);
}

}  // namespace tw
