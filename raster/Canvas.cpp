// Drawing on a raster's own pixels. The target is drawn on as true colour: a
// 24-bit target stays 24-bit, a device or 32-bit target is written as 32-bit, and
// any other target is first converted to 24-bit (indexed targets would otherwise
// need a nearest-colour search per pixel and lose colours).
#include "raster/Canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/BitmapImage.h"
#include "raster/Errors.h"

namespace tw {

namespace {

// Makes the target true colour; returns its bytes per pixel.
int PrepareTarget(TBitmap& target) {
  const TRasterFormat format = target.PixelFormat();
  if (format == TRasterFormat::rfDevice || format == TRasterFormat::rf32Bit) return 4;
  if (format != TRasterFormat::rf24Bit) target.SetPixelFormat(TRasterFormat::rf24Bit);
  return 3;
}

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Left >= r.Right || r.Top >= r.Bottom) return {};
  return r;
}

// Source coordinate of destination coordinate d: nearest-neighbour, each
// destination pixel takes the source pixel its left/top edge falls in.
int MapCoordinate(int d, int destStart, int destSize, int srcStart, int srcSize) {
  return srcStart + static_cast<int>(int64_t(d - destStart) * srcSize / destSize);
}

}  // namespace

TRect TCanvas::ClipRect() const {
  return {0, 0, target_.Width(), target_.Height()};
}

void TCanvas::FillRect(const TRect& rect) {
  const TRect r = Intersect(rect, ClipRect());
  if (r.Width() <= 0) return;
  const int bpp = PrepareTarget(target_);
  const uint8_t pixel[4] = {static_cast<uint8_t>(ColorBlue(BrushColor)),
                            static_cast<uint8_t>(ColorGreen(BrushColor)),
                            static_cast<uint8_t>(ColorRed(BrushColor)), 0};
  for (int y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = target_.ScanLine(y) + int64_t(r.Left) * bpp;
    for (int x = r.Left; x < r.Right; ++x, p += bpp) std::memcpy(p, pixel, size_t(bpp));
  }
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source) {
  CopyRect(dest, source, {0, 0, source.Width(), source.Height()});
}

namespace {

// The scaled copy behind CopyRect and MaskedStretchCopy. skip(dx, dy) tells
// whether the destination pixel is left alone (mask); it is inlined per caller.
template <typename Skip>
void StretchCopy(TBitmap& target, const TRect& dest, const std::shared_ptr<TBitmapImage>& image,
                 const TRect& srcRect, Skip skip) {
  const TRect clip = Intersect(dest, {0, 0, target.Width(), target.Height()});
  if (clip.Width() <= 0) return;
  const int dw = dest.Width(), dh = dest.Height();
  const int sw = srcRect.Width(), sh = srcRect.Height();
  // The x mapping is computed once per call; -1 marks columns outside the source.
  std::vector<int> xmap(size_t(clip.Width()));
  int minX = image->Width, maxX = -1;
  for (int dx = clip.Left; dx < clip.Right; ++dx) {
    const int sx = MapCoordinate(dx, dest.Left, dw, srcRect.Left, sw);
    const bool inside = sx >= 0 && sx < image->Width;
    xmap[size_t(dx - clip.Left)] = inside ? sx : -1;
    if (inside) {
      minX = std::min(minX, sx);
      maxX = std::max(maxX, sx);
    }
  }
  if (maxX < 0) return;
  for (int& sx : xmap)
    if (sx >= 0) sx -= minX;
  const TRowDecoder decoder = image->Decoder();
  std::vector<uint8_t> bgr(size_t(maxX - minX + 1) * 3);
  int decodedRow = -1;
  // Holding image keeps the source's pixels intact even when the target is the
  // same raster: writing detaches the target from it.
  const int bpp = PrepareTarget(target);
  for (int dy = clip.Top; dy < clip.Bottom; ++dy) {
    const int sy = MapCoordinate(dy, dest.Top, dh, srcRect.Top, sh);
    if (sy < 0 || sy >= image->Height) continue;
    if (sy != decodedRow) {
      decoder.Decode(image->Row(sy), minX, maxX - minX + 1, bgr.data());
      decodedRow = sy;
    }
    uint8_t* out = target.ScanLine(dy) + int64_t(clip.Left) * bpp;
    for (int i = 0; i < clip.Width(); ++i, out += bpp) {
      const int sx = xmap[size_t(i)];
      if (sx < 0 || skip(clip.Left + i, dy)) continue;
      std::memcpy(out, &bgr[size_t(sx) * 3], 3);
      if (bpp == 4) out[3] = 0;
    }
  }
}

}  // namespace

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
  if (dest.Width() <= 0 || dest.Height() <= 0 || sourceRect.Width() <= 0 ||
      sourceRect.Height() <= 0)
    return;
  const std::shared_ptr<TBitmapImage> image = source.Image();
  if (!image->HasPixels()) return;
  GuardAllocation(
      [&] { StretchCopy(target_, dest, image, sourceRect, [](int, int) { return false; }); });
}

void TCanvas::MaskedStretchCopy(const TRect& dest, const TBitmap& source, const uint8_t* mask,
                                int maskWidth, int maskHeight) {
  if (dest.Width() <= 0 || dest.Height() <= 0 || maskWidth <= 0 || maskHeight <= 0 || !mask) return;
  const std::shared_ptr<TBitmapImage> image = source.Image();
  if (!image->HasPixels()) return;
  // Mask rows are padded to 16 bits, the top row first.
  const int64_t maskRowBytes = (int64_t(maskWidth) + 15) / 16 * 2;
  std::vector<int> maskX = GuardAllocation([&] { return std::vector<int>(size_t(dest.Width())); });
  for (int i = 0; i < dest.Width(); ++i)
    maskX[size_t(i)] = MapCoordinate(dest.Left + i, dest.Left, dest.Width(), 0, maskWidth);
  const auto transparent = [&](int dx, int dy) {
    const int mx = maskX[size_t(dx - dest.Left)];
    const int my = MapCoordinate(dy, dest.Top, dest.Height(), 0, maskHeight);
    const uint8_t byte = mask[int64_t(my) * maskRowBytes + mx / 8];
    return ((byte >> (7 - mx % 8)) & 1) != 0;
  };
  GuardAllocation([&] {
    StretchCopy(target_, dest, image, {0, 0, image->Width, image->Height}, transparent);
  });
}

}  // namespace tw
