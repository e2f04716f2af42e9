/*
 * Draws into TBitmap targets through their Canvas and checks each resulting colour: clipping of
 * FillRect, nearest-pixel stretching by Draw, StretchDraw and CopyRect, conversion of an indexed
 * target, and masked copies. Most tests draw the 2 x 2 source of MakeSource into a fresh target
 * whose pixels start white, then compare Pixels from the top row down.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Canvas.h"

namespace tw {
namespace {

// A 2 x 2 source: red, green / blue, white.
void MakeSource(TBitmap& b) {
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(2, 2);
  // Raw bytes are blue, green, red per pixel, so 00 00 FF is red and 00 FF 00 green.
  std::memcpy(b.ScanLine(0), "\x00\x00\xFF\x00\xFF\x00", 6);
  std::memcpy(b.ScanLine(1), "\xFF\x00\x00\xFF\xFF\xFF", 6);
}

const TColor R = MakeColor(255, 0, 0), G = MakeColor(0, 255, 0), B = MakeColor(0, 0, 255),
             W = clWhite, K = clBlack;

std::vector<TColor> Pixels(const TBitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelColor(x, y));
  return out;
}

TEST(Canvas, FillRectIsClippedToTheRaster) {
  TBitmap t;
  t.SetSize(3, 2);
  t.Canvas().BrushColor = K;
  // The rectangle starts at row -5 and ends before row 1 and past column 3, so only pixel (2, 0)
  // lies inside.
  t.Canvas().FillRect({2, -5, 10, 1});
  EXPECT_EQ(Pixels(t), (std::vector<TColor>{W, W, K, W, W, W}));
  EXPECT_EQ(t.Canvas().ClipRect(), (TRect{0, 0, 3, 2}));
}

TEST(Canvas, StretchDrawRepeatsAndDropsPixels) {
  TBitmap src;
  MakeSource(src);
  struct Case {
    const char* name;
    TRect dest;
    int width, height;
    std::vector<TColor> want;
  } cases[] = {
      {"doubled", {0, 0, 4, 4}, 4, 4, {R, R, G, G, R, R, G, G, B, B, W, W, B, B, W, W}},
      {"halved", {0, 0, 1, 1}, 1, 1, {R}},
      {"wide and flat", {0, 0, 4, 1}, 4, 1, {R, R, G, G}},
      // Columns -1 and 0 show source column 0, columns 1 and 2 source column 1.
      {"clipped at the left", {-1, 0, 3, 2}, 2, 2, {R, G, B, W}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap t;
    t.SetSize(c.width, c.height);
    src.Draw(t.Canvas(), c.dest);
    EXPECT_EQ(Pixels(t), c.want);
  }
}

TEST(Canvas, IndexedTargetIsConvertedToTrueColour) {
  TBitmap src;
  MakeSource(src);
  TBitmap t;
  t.SetPixelFormat(TRasterFormat::rf1Bit);
  t.SetSize(2, 2);
  t.Canvas().StretchDraw({0, 0, 2, 2}, src);
  // Drawing into a 1-bit target switches it to 24 bits, so all four colours survive.
  EXPECT_EQ(t.PixelFormat(), TRasterFormat::rf24Bit);
  EXPECT_EQ(Pixels(t), (std::vector<TColor>{R, G, B, W}));
}

TEST(Canvas, CopyRectScalesAPartAndMayReadItsOwnTarget) {
  TBitmap t;
  MakeSource(t);
  t.SetWidth(4);                                       // columns 2, 3 white
  t.Canvas().CopyRect({2, 0, 4, 2}, t, {0, 0, 1, 2});  // left column, twice as wide
  EXPECT_EQ(Pixels(t), (std::vector<TColor>{R, G, R, R, B, W, B, B}));
  // Overlapping copy from the raster into itself reads the pixels before the copy.
  t.Canvas().CopyRect({1, 0, 4, 1}, t, {0, 0, 3, 1});
  // Columns 1 to 3 get R, G, R as they were before the copy; reading pixels already written would
  // have given R, R, R.
  EXPECT_EQ(Pixels(t), (std::vector<TColor>{R, R, G, R, B, W, B, B}));
}

TEST(Canvas, MaskedStretchCopyWritesOnlyWhereTheMaskIsClear) {
  TBitmap src;
  MakeSource(src);
  TBitmap t;
  t.SetSize(4, 2);
  t.Canvas().BrushColor = K;
  t.Canvas().FillRect(t.Canvas().ClipRect());
  // Rows padded to 16 bits: top row 01 (right pixel transparent), bottom row 10.
  const uint8_t mask[] = {0b01000000, 0, 0b10000000, 0};
  // Each mask bit covers one source pixel, so after the 2x stretch a clear bit lets two target
  // columns through and a set bit keeps the black fill.
  t.Canvas().MaskedStretchCopy({0, 0, 4, 2}, src, mask, 2, 2);
  EXPECT_EQ(Pixels(t), (std::vector<TColor>{R, R, K, K, K, K, W, W}));
}

}  // namespace
}  // namespace tw
