// The dithered frame raster: a frame's colours diffused onto the web palette, for
// displays that show 8 or fewer bits per pixel.
#include <array>

#include "gif/DIBRows.h"
#include "gif/FloydSteinbergDitherer.h"
#include "gif/FrameMask.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"
#include "raster/DIB.h"
#include "raster/Errors.h"

namespace tw {

namespace {

// Index the output keeps under transparent pixels: the web-palette entry after the
// transparent colour's own, computed in 8 bits.
uint8_t TransparentFillIndex(const TGIFColor& c) {
  return static_cast<uint8_t>(MulDiv(36, c.Red, 51) + MulDiv(6, c.Green, 51) + c.Blue / 51 + 1);
}

}  // namespace

std::unique_ptr<TBitmap> TGIFSubImage::BuildDitheredRaster() const {
  const int width = FrameWidth(), height = FrameHeight();
  auto raster = std::make_unique<TBitmap>();
  if (int64_t(width) * height > 500000) raster->SetPixelFormat(TRasterFormat::rf1Bit);
  if (IsEmptyFrame()) {
    raster->SetPalette(FramePaletteLocked());
    raster->SetHeight(height);
    raster->SetWidth(width);
    return raster;
  }

  if (PixelBytes() < int64_t(width) * height) RaiseGIFError(gifmsg::InvalidDimensions);
  const TGIFColorMap& table = EffectiveColorTable();
  // The table's colours once per build; an index outside it is resolved (and
  // warned about) by the table itself on first use.
  std::array<TGIFColor, 256> colors{};
  std::array<bool, 256> known{};
  for (int i = 0; i < table.EntryCount && i < 256; ++i) {
    colors[size_t(i)] = table.Entries[size_t(i)];
    known[size_t(i)] = true;
  }
  const auto colorOf = [&](uint8_t index) -> const TGIFColor& {
    if (!known[index]) {
      colors[index] = SplitColor(table.ColorAt(index));
      known[index] = true;
    }
    return colors[index];
  };

  const TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(width, lookup);
  TDIBWriter writer(*raster, FramePaletteLocked(), height, width, TRasterFormat::rf8Bit);

  const TGIFGraphicControlExtension* control = ControlExtension();
  const bool buildMask = maskPending_ && HasTransparency() && control;
  maskPending_ = false;
  TFrameMaskBuilder mask(buildMask, width, height);
  uint8_t transparent = 0, fill = 0;
  if (buildMask) {
    transparent = control->TransparentIndex();
    fill = TransparentFillIndex(colorOf(transparent));
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = Pixels.data() + int64_t(y) * width;
    uint8_t* out = writer.ScanLine(y);
    if (buildMask) std::fill_n(out, width, fill);
    const int step = ditherer.Direction();
    for (int i = 0, x = step > 0 ? 0 : width - 1; i < width; ++i, x += step) {
      const uint8_t index = src[x];
      if (buildMask && index == transparent) {
        mask.Mark(y, x);
        ditherer.SkipPixel();
        continue;
      }
      const TGIFColor& c = colorOf(index);
      out[x] = ditherer.MapPixel(c.Red, c.Green, c.Blue).Index;
    }
    ditherer.NextRow();
  }
  writer.StoreToBitmap();
  if (auto built = mask.Take()) maskCache_ = std::move(built);
  return raster;
}

}  // namespace tw
