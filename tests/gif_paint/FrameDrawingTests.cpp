// Drawing single frames: placement and rounding, static documents, dithered
// frame rasters; and the image class chosen for a file name.
#include <gtest/gtest.h>

#include "gif/GIFRegistration.h"
#include "raster/Errors.h"
#include "raster/GraphicRegistry.h"
#include "tests/gif_paint/PaintFixtures.h"

namespace tw::test {
namespace {

// Halves round away from zero whatever the signs: 3*1/2 = 1.5 gives 2, 5*-1/2 = -2.5 gives -3, and
// 7*3/-2 = -10.5 gives -11. The 65535 case multiplies to 4294836225, which is already past a
// 32-bit int.
TEST(FrameDrawing, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  for (const Case& k : {Case{1, 5, 10, 1},
                        {3, 1, 2, 2},
                        {-3, 1, 2, -2},
                        {5, -1, 2, -3},
                        {1, 1, 3, 0},
                        {2, 1, 3, 1},
                        {-1, 5, 10, -1},
                        {7, 3, -2, -11},
                        {65535, 65535, 65535, 65535}})
    EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.expected) << k.a << "*" << k.b << "/" << k.c;
  // The product needs more than 32 bits.
  EXPECT_EQ(MulDiv(100000, 30000, 60000), 50000);
}

// The 3x3 frame sits at (1,1) on a 10x10 screen, so each of its edges is scaled by target size
// over 10 and then offset by the target's origin.
TEST(FrameDrawing, ScaleFrameRectPlacesTheFrameInTheRectangle) {
  auto image = MakeGif(10, 10, {{1, 1, 3, 3, std::vector<uint8_t>(9, 0)}});
  const TGIFSubImage& frame = *image->Frame(0);
  // Halves round up: 0.5 -> 1, 2.0 -> 2.
  EXPECT_EQ(ScaleFrameRect(frame, {0, 0, 5, 5}), (TRect{1, 1, 2, 2}));
  // The target is 20x20, so each edge is doubled: left 10 + 1*20/10 = 12, right 10 + 4*20/10 = 18,
  // and likewise 22 and 28 vertically.
  EXPECT_EQ(ScaleFrameRect(frame, {10, 20, 30, 40}), (TRect{12, 22, 18, 28}));
  // A target the size of the screen at the origin leaves the frame rectangle unchanged.
  EXPECT_EQ(ScaleFrameRect(frame, {0, 0, 10, 10}), frame.FrameRect());
  // A zero logical screen gives nothing to scale by: an empty rectangle.
  image->LogicalScreen.ScreenDescriptor.Width = 0;
  const TRect empty = ScaleFrameRect(frame, {3, 4, 10, 10});
  // Only the width was zeroed, yet both extents come out zero.
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_EQ(empty.Height(), 0);
}

// The 4x1 screen is drawn at twice its size. The 2-pixel frame at x=1 covers target pixels 2 to 5,
// red then green doubled, and the rest keeps its cyan.
TEST(FrameDrawing, OneFrameIsDrawnStaticallyInItsPartOnly) {
  auto image = MakeGif(4, 1, {{1, 0, 2, 1, {0, 1}}});
  auto target = Filled(8, 1, Cyan);
  image->Draw(target->Canvas(), {0, 0, 8, 1});
  EXPECT_EQ(Row(*target), (std::vector<TColor>{Cyan, Cyan, Red, Red, Green, Green, Cyan, Cyan}));
  // A single frame is drawn statically, so no painter or buffer raster is left behind.
  EXPECT_EQ(image->ActivePainter(), nullptr);
  EXPECT_EQ(image->PainterCount(), 0);
  EXPECT_FALSE(image->RasterCache());
}

TEST(FrameDrawing, ZeroLogicalScreenDrawsNothing) {
  auto image = MakeGif(2, 1, {{0, 0, 2, 1, {0, 1}}});
  image->LogicalScreen.ScreenDescriptor.Width = 0;
  auto target = Filled(4, 1, Cyan);
  image->Draw(target->Canvas(), {0, 0, 4, 1});
  // Nothing is painted, and the target keeps its fill.
  EXPECT_EQ(Row(*target), std::vector<TColor>(4, Cyan));
}

// Auto-dither is a process-wide setting, so it is saved in SetUp and put back in TearDown to keep
// other tests unaffected.
class DitheredRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = AutoDither();
    SetAutoDither(true);  // as on an 8-bit display
  }
  void TearDown() override { SetAutoDither(saved_); }

 private:
  bool saved_ = false;
};

TEST_F(DitheredRaster, ErrorIsCarriedToTheNextPixel) {
  auto image = MakeGif(2, 1, {{0, 0, 2, 1, {0, 0}}});
  image->LogicalScreen.GlobalColorTable.Entries[0] = {40, 40, 40};
  TBitmap* raster = image->Frame(0)->FrameRaster();
  ASSERT_EQ(raster->PixelFormat(), TRasterFormat::rf8Bit);
  // 40 alone maps to black; 40 plus 7/16 of the first pixel's error (40) to 51.
  const uint8_t* row = raster->ConstScanLine(0);
  EXPECT_EQ(row[0], 0);
  // 40 + 7/16*40 = 57.5 reaches level 1 in each channel, and 36 + 6 + 1 = 43 is that index in the
  // web cube.
  EXPECT_EQ(row[1], 43);
  EXPECT_EQ(raster->PixelColor(1, 0), MakeColor(51, 51, 51));
}

// Index 3 is transparent and is placed wherever (x + y) % 7 == 0. The other pixels mix the three
// opaque entries, none of which is a web colour.
TEST_F(DitheredRaster, UsesOnlyWebColoursAndLeavesTransparentPixelsAlone) {
  const int w = 24, h = 6;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels.push_back(static_cast<uint8_t>((x + y) % 7 == 0 ? 3 : (x + 2 * y) % 3));
  auto image = MakeGif(w, h, {{0, 0, w, h, pixels, {1}, 0, 3}});
  auto& table = image->LogicalScreen.GlobalColorTable;
  table.Entries[0] = {200, 30, 90};
  table.Entries[1] = {17, 140, 250};
  table.Entries[2] = {128, 128, 128};
  TGIFSubImage& frame = *image->Frame(0);
  TBitmap* raster = frame.FrameRaster();
  ASSERT_TRUE(frame.MaskCache());
  const TGIFMask& mask = *frame.MaskCache();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool transparent = pixels[size_t(y * w + x)] == 3;
      // Mask rows are RowBytes apart, and each byte holds 8 pixels, the leftmost in its top bit.
      const bool bit = (mask.Bits[size_t(y * mask.RowBytes() + x / 8)] >> (7 - x % 8)) & 1;
      EXPECT_EQ(bit, transparent) << x << "," << y;
      if (transparent) continue;
      // An index below 216 and channels that are multiples of 51 mean the pixel landed in the web
      // colour cube.
      EXPECT_LT(raster->ConstScanLine(y)[x], 216) << x << "," << y;
      const TColor c = raster->PixelColor(x, y);
      for (TColor part : {ColorRed(c), ColorGreen(c), ColorBlue(c)}) EXPECT_EQ(part % 51, 0u);
    }
  // Drawn through the mask, transparent pixels keep what was underneath.
  auto target = Filled(w, h, Cyan);
  DrawFrame(frame, target->Canvas(), {0, 0, w, h}, false, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixels[size_t(y * w + x)] == 3) {
        EXPECT_EQ(target->PixelColor(x, y), Cyan) << x << "," << y;
      }
}

// The extension alone picks the class: the directory is ignored and the case does not matter.
TEST(GraphicRegistry, PicksTheClassByExtensionWhateverItsCase) {
  RegisterRasterFormats();
  RegisterGIFFormat();
  for (auto [path, cls] : {std::pair{"a.bmp", "TBitmap"},
                           {"dir/B.BMP", "TBitmap"},
                           {"c.jpg", "TJPEGImage"},
                           {"d.JPEG", "TJPEGImage"},
                           {"e.Jpeg", "TJPEGImage"},
                           {"f.gif", "TGIFImage"},
                           {"g.GIF", "TGIFImage"}})
    EXPECT_STREQ(CreateGraphicForFile(path)->ClassName(), cls) << path;
  // An unknown extension throws EInvalidGraphic naming it. A path with no extension, or an empty
  // one, names just the dot.
  for (auto [path, message] : {std::pair{"h.png", "Unknown picture file extension (.png)"},
                               {"noext", "Unknown picture file extension (.)"},
                               {"", "Unknown picture file extension (.)"}}) {
    try {
      CreateGraphicForFile(path);
      // This is reached only when no exception is thrown.
      ADD_FAILURE() << path;
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), message) << path;
    }
  }
}

}  // namespace
}  // namespace tw::test
