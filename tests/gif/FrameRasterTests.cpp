// GIF frames to rasters: the frame raster, its mask, and the first-frame raster.
#include <gtest/gtest.h>

#include <cstring>

#include "gif/DIBRows.h"
#include "gif/GIFImage.h"
#include "gif/GIFRegistration.h"
#include "raster/Bitmap.h"
#include "raster/DIB.h"
#include "raster/Display.h"
#include "raster/GraphicRegistry.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

// Colour of entry i of GifBuilder's tables.
TColor TableColor(int i) {
  // These are the channel values i, 2i and 3i that GifBuilder::Table writes for entry i.
  return MakeColor(static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                   static_cast<uint8_t>(3 * i));
}

// A w x h frame at (left, top) whose pixels all hold index.
std::vector<uint8_t> SolidFrame(int minCodeSize, int pixels, int index) {
  // Every pixel is one literal code for index, packed at the widths a decoder expects, with clear
  // and end codes around them.
  return CodesAtDecoderWidths(minCodeSize, std::vector<int>(static_cast<size_t>(pixels), index));
}

// Returns the image so calls can be chained; the warnings LoadGif collects are dropped.
TGIFImage& Load(TGIFImage& image, const GifBuilder& gif) {
  LoadGif(image, gif.bytes);
  return image;
}

TEST(FrameRaster, FrameCoveringTheScreenGivesItsIndicesAndColourTable) {
  GifBuilder gif;
  // The screen is declared 90 wide here, and the next two lines overwrite that width.
  gif.Screen(90, 1, 4).Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
  // Bytes 6 and 7 come right after the six-byte header and hold the screen width, low byte first,
  // so the width becomes 4 to match the frame.
  gif.bytes[6] = 4;  // screen width 4, the frame's
  gif.bytes[7] = 0;
  gif.Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  ASSERT_EQ(raster.Width(), 4);
  ASSERT_EQ(raster.Height(), 1);
  EXPECT_EQ(raster.PixelFormat(), TRasterFormat::rf8Bit);
  const uint8_t* row = raster.ConstScanLine(0);
  // The 2 by 2 sample data fills this 4 by 1 frame as the single row 1, 2, 3, 0.
  EXPECT_EQ(Pixels(row, row + 4), (Pixels{1, 2, 3, 0}));
  ASSERT_TRUE(raster.Palette());
  ASSERT_EQ(raster.Palette()->size(), 256u);
  // Entry 3 of the builder's table has blue 3 × 3 = 9.
  EXPECT_EQ((*raster.Palette())[3].Blue, 9);
  // The table of four colours is padded to 256 entries, and the added entries are zero.
  EXPECT_EQ((*raster.Palette())[4], (TPaletteEntry{0, 0, 0, 0}));
}

TEST(FrameRaster, SmallerFrameIsComposedOnWhiteAtItsPosition) {
  GifBuilder gif;
  // The frame is 50 by 50 at (25, 25), so it holds 2500 pixels, all index 2.
  gif.Screen(100, 100, 4).Frame(25, 25, 50, 50).Lzw(2, SolidFrame(2, 2500, 2)).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  ASSERT_EQ(raster.Width(), 100);
  ASSERT_EQ(raster.Height(), 100);
  // Each of these points lies outside columns and rows 25 to 74; for example, (75, 50) is one
  // column past the frame's right edge.
  for (auto [x, y] : {std::pair{24, 24}, {75, 50}, {50, 75}, {0, 99}})
    EXPECT_EQ(raster.PixelColor(x, y), clWhite) << x << "," << y;
  for (auto [x, y] : {std::pair{25, 25}, {74, 74}, {50, 50}})
    EXPECT_EQ(raster.PixelColor(x, y), TableColor(2)) << x << "," << y;
}

TEST(FrameRaster, ScreenSizedFrameIgnoresItsPosition) {
  GifBuilder gif;
  // The frame is placed at left 3 but is as wide as the screen; pixel 0 still shows its first
  // index 1, so the offset is not applied.
  gif.Screen(4, 1, 4).Frame(3, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  EXPECT_EQ(raster.PixelColor(0, 0), TableColor(1));
  EXPECT_EQ(raster.PixelColor(3, 0), TableColor(0));
}

TEST(FrameRaster, TransparentPixelsShowTheirColourAndSetMaskBits) {
  GifBuilder gif;
  // The control block's packed value 0x01 sets the transparency flag with index 3, which is pixel
  // 2's index.
  gif.Screen(4, 1, 4).Gce(0x01, 0, 3).Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  // A transparent pixel still carries its table colour in the raster; the transparency is kept
  // only in the mask.
  EXPECT_EQ(raster.PixelColor(2, 0), TableColor(3));
  TGIFSubImage& frame = *image.Frame(0);
  ASSERT_TRUE(frame.MaskCache());
  EXPECT_FALSE(frame.MaskPending());
  // Only pixel 2 is transparent, and its bit is the third from the most significant end, 0x20;
  // this four-pixel row takes two bytes.
  EXPECT_EQ(frame.MaskCache()->Bits, (std::vector<uint8_t>{0x20, 0x00}));
}

TEST(FrameRaster, NoTransparentPixelMeansNoMask) {
  GifBuilder gif;
  // Index 7 of the eight-colour table never appears among the pixels 1, 2, 3 and 0, so no mask is
  // made.
  gif.Screen(4, 1, 8).Gce(0x01, 0, 7).Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  Load(image, gif);
  ASSERT_TRUE(image.Frame(0)->FrameRaster());
  EXPECT_FALSE(image.Frame(0)->MaskCache());
}

TEST(FrameRaster, DocumentsWithoutAnImage) {
  struct {
    const char* name;
    int width, height, globalColors;
    bool comment;
    int rasterWidth, rasterHeight;
    const char* error;
  } cases[] = {
      {"HeaderAndTrailerOnly", 40, 30, 4, false, 0, 0, nullptr},
      {"CommentOnlyWithGlobalTable", 40, 30, 4, true, 40, 30, nullptr},
      {"CommentOnlyWithoutTable", 40, 30, 0, true, 0, 0, "No global or local color table defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder gif;
    gif.Screen(c.width, c.height, c.globalColors);
    if (c.comment) gif.Comment({"hello"});
    gif.Trailer();
    TGIFImage image;
    Load(image, gif);
    TBitmap raster;
    // When a case fails, Assign must throw, and the image must be left with no cached raster.
    if (c.error) {
      try {
        raster.Assign(&image);
        ADD_FAILURE() << "assigned";
      } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_EQ(image.RasterCache(), nullptr);
      continue;
    }
    raster.Assign(&image);
    EXPECT_EQ(raster.Width(), c.rasterWidth);
    EXPECT_EQ(raster.Height(), c.rasterHeight);
    // A comment with a global table gives a white 40 by 30 canvas; (39, 29) is its last pixel.
    if (c.rasterWidth > 0) {
      EXPECT_EQ(raster.PixelColor(0, 0), clWhite);
      EXPECT_EQ(raster.PixelColor(39, 29), clWhite);
    }
  }
}

TEST(FrameRaster, ZeroLogicalScreenDrawsNothing) {
  GifBuilder gif;
  gif.Screen(0, 0, 4).Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  // A screen of zero size gives an empty raster even when a frame is present.
  EXPECT_TRUE(raster.Empty());
}

TEST(FrameRaster, AssigningTwiceBuildsOnce) {
  GifBuilder gif;
  gif.Screen(4, 1, 4).Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap a, b;
  a.Assign(&image);
  // The first Assign leaves a raster cached in the image; the second must reuse that same object.
  TBitmap* cached = image.RasterCache();
  b.Assign(&image);
  EXPECT_EQ(image.RasterCache(), cached);
  EXPECT_EQ(a.PixelColor(1, 0), b.PixelColor(1, 0));
}

TEST(FrameRaster, AnimationConvertsToItsFirstFrame) {
  GifBuilder gif;
  gif.Screen(4, 1, 4).Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
  // The second frame is all index 3; the raster must show frame 0, whose first pixel is index 1.
  gif.Frame(0, 0, 4, 1).Lzw(2, SolidFrame(2, 4, 3)).Trailer();
  TGIFImage image;
  Load(image, gif);
  TBitmap raster;
  raster.Assign(&image);
  EXPECT_EQ(raster.PixelColor(0, 0), TableColor(1));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

TEST(GifRegistration, GifExtensionMakesAGifDocument) {
  RegisterGIFFormat();
  const std::unique_ptr<TGraphic> graphic = CreateGraphicForExtension("GIF");
  ASSERT_TRUE(graphic);
  EXPECT_STREQ(graphic->ClassName(), "TGIFImage");
  // Automatic dithering is on exactly when the display has 8 or fewer bits per pixel.
  EXPECT_EQ(AutoDither(), DisplayBitsPerPixel() <= 8);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A frame's raster is built straight from its pixels; it must be the very store
// the row writer (a bottom-up 8-bit picture in memory, loaded back) gives, for
// every colour-table size and every row padding.
TEST(FrameRaster, StraightFromThePixelsAsTheRowWriterBuildsIt) {
  // Widths 1 to 7 give different amounts of row padding, and the table sizes run from a single
  // colour to a full 256.
  for (int colors : {1, 2, 16, 200, 256}) {
    for (int width : {1, 2, 3, 4, 5, 7}) {
      SCOPED_TRACE(testing::Message() << colors << " colours, width " << width);
      TGIFImage image;
      // The frame is built in memory and is not loaded from GIF bytes.
      auto owned = std::make_unique<TGIFSubImage>(&image);
      TGIFSubImage& frame = *owned;
      image.Frames.AddItem(std::move(owned));
      frame.SetFrameBounds(0, 0, width, 3);
      for (int i = 0; i < colors; ++i) frame.LocalColorTable.AddColor(MakeColor(i, 255 - i, 7));
      // Taking the value modulo colors keeps every index inside the table; for example, with 16
      // colours, i = 1 gives 37 % 16 = 5.
      for (size_t i = 0; i < frame.Pixels.size(); ++i)
        frame.Pixels[i] = static_cast<uint8_t>(colors ? (i * 37) % colors : i);

      const std::unique_ptr<TBitmap> built = frame.BuildRaster();
      TBitmap written;
      {
        TDIBWriter writer(written, frame.FramePalette(), 3, width, TRasterFormat::rf8Bit);
        for (int y = 0; y < 3; ++y)
          std::memcpy(writer.ScanLine(y), frame.RowAt(y), static_cast<size_t>(width));
        writer.StoreToBitmap();
      }
      const TBitmap& a = *built;
      const TBitmap& b = written;
      EXPECT_EQ(a.Width(), b.Width());
      EXPECT_EQ(a.Height(), b.Height());
      EXPECT_EQ(a.IsTopDown(), b.IsTopDown());
      EXPECT_EQ(a.PixelFormat(), b.PixelFormat());
      // The whole stride is compared, padding included, so both paths must leave the same bytes in
      // the padding.
      EXPECT_EQ(a.RowBytes(), b.RowBytes());
      for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Pixels(a.ConstScanLine(y), a.ConstScanLine(y) + a.RowBytes()),
                  Pixels(b.ConstScanLine(y), b.ConstScanLine(y) + b.RowBytes()));
      ASSERT_TRUE(a.Palette() && b.Palette());
      EXPECT_EQ(*a.Palette(), *b.Palette());
      // Beyond equal entries, both rasters must agree on whether their palette counts as modified.
      EXPECT_EQ(built->PaletteModified(), written.PaletteModified());
    }
  }
}

}  // namespace
}  // namespace tw::test
