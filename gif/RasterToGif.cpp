#include "gif/RasterToGif.h"

#include <cstring>

#include "gif/ColorReduction.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Bitmap.h"

namespace tw {

namespace {

// Frame and screen sizes are 16-bit fields of the file.
constexpr int kMaxFrameSide = 65535;

void UnpackRows(const TBitmap& raster, TRasterFormat format, TGIFSubImage& frame) {
  const int width = frame.FrameWidth();
  const int height = frame.FrameHeight();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = raster.ConstScanLine(y);
    uint8_t* out = frame.Pixels.data() + static_cast<size_t>(y) * width;
    switch (format) {
      case TRasterFormat::rf1Bit:
        // Leftmost pixel in the most significant bit; bits past Width are ignored.
        for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case TRasterFormat::rf4Bit:
        for (int x = 0; x < width; ++x) {
          out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        }
        break;
      default:
        std::memcpy(out, row, static_cast<size_t>(width));
        break;
    }
  }
}

}  // namespace

void AssignRasterToFrame(TGIFSubImage& frame, const TBitmap& source) {
  frame.ClearFrame();
  if (source.Empty()) return;

  const int width = source.Width();
  const int height = source.Height();
  if (width > kMaxFrameSide || height > kMaxFrameSide) RaiseGIFError(gifmsg::FrameTooLarge);

  frame.SetFrameBounds(0, 0, width, frame.FrameHeight());
  frame.SetFrameBounds(0, 0, width, height);

  const TRasterFormat format = source.PixelFormat();
  const bool indexed = format == TRasterFormat::rf1Bit || format == TRasterFormat::rf4Bit ||
                       format == TRasterFormat::rf8Bit;
  if (indexed) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(&source);  // shares the image
    frame.AdoptRaster(std::move(copy));
  } else {
    frame.AdoptRaster(ReduceToNetscapePalette(source));
  }
  const TBitmap& raster = *frame.RasterCache();

  // SetFrameBounds has already allocated the zeroed pixels for this size.
  if (frame.PixelBytes() != int64_t{width} * height) frame.AllocatePixels();
  frame.LocalColorTable.ResetEntries();
  if (const PaletteRef palette = raster.Palette())
    frame.LocalColorTable.FromLogicalPalette(*palette);
  if (frame.PixelBytes() > 0) UnpackRows(raster, indexed ? format : TRasterFormat::rf8Bit, frame);
}

void AssignRasterToImage(TGIFImage& image, const TBitmap& source) {
  image.ResetImage();
  try {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    AssignRasterToFrame(*frame, source);
    image.Frames.AddItem(std::move(frame));
  } catch (...) {
    // The frame is gone; the screen it grew goes with it.
    image.ResetImage();
    throw;
  }
  image.ReleaseRasterCache();
  image.Changed(&image);
}

}  // namespace tw
