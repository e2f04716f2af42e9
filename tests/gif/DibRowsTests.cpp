// The GIF code's row access to rasters: the writer's refusals, its colour
// table, its explicit commit, and the reader's conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "gif/DIBRows.h"
#include "gif/GIFException.h"
#include "raster/Bitmap.h"
#include "raster/DIB.h"
#include "raster/Errors.h"

namespace tw {
namespace {

// Each case must make the constructor throw a GIFException with exactly the listed text. The
// 32-bit case with zero size gets the format message, not the size message, which shows the format
// is checked before the dimensions.
TEST(DibRows, WriterRefusesFormatsAndSizes) {
  struct Case {
    TRasterFormat format;
    int width, height;
    const char* message;
  } cases[] = {
      {TRasterFormat::rf4Bit, 2, 2, "Unsupported PixelFormat"},
      {TRasterFormat::rf32Bit, 0, 0, "Unsupported PixelFormat"},
      {TRasterFormat::rf8Bit, 0, 2, "Invalid image dimensions"},
      {TRasterFormat::rf24Bit, 2, 0, "Invalid image dimensions"},
      {TRasterFormat::rf24Bit, -2, 2, "Invalid image dimensions"},
  };
  for (const Case& c : cases) {
    TBitmap b;
    try {
      // The constructor takes height before width, so the case {rf8Bit, 0, 2} is a writer two rows
      // high and zero pixels wide.
      TDIBWriter w(b, nullptr, c.height, c.width, c.format);
      // Getting here means the constructor accepted the case; the failure message names the error
      // that was expected.
      FAIL() << c.message;
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DibRows, Writer8BitPadsPaletteTo256BlackEntries) {
  TBitmap b;
  {
    TDIBWriter w(b, NetscapePalette(), 2, 3, TRasterFormat::rf8Bit);
    // Index 0xD7 is 215, the entry checked below to be white.
    std::memcpy(w.ScanLine(0), "\x00\x01\xD7", 3);
    std::memcpy(w.ScanLine(1), "\x24\x06\x01", 3);
    EXPECT_TRUE(b.Empty());  // nothing reaches the raster before the commit
    try {
      // With two rows, index 2 is one past the end; this raises EInvalidGraphicOperation rather
      // than a GIFException.
      w.ScanLine(2);
      FAIL();
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
    w.StoreToBitmap();
  }
  EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf8Bit);
  EXPECT_FALSE(b.IsTopDown());
  ASSERT_EQ(b.Palette()->size(), 256u);
  EXPECT_EQ((*b.Palette())[215], (TPaletteEntry{255, 255, 255, 0}));
  // A palette shorter than 256 is filled out with value-initialised entries, all zero.
  for (size_t i = 216; i < 256; ++i) EXPECT_EQ((*b.Palette())[i], (TPaletteEntry{})) << i;
  // Row 0 of PixelColor is the first row written, even though the stored bitmap is bottom-up.
  EXPECT_EQ(b.PixelColor(1, 0), MakeColor(0, 0, 51));
  EXPECT_EQ(b.PixelColor(2, 0), clWhite);
  EXPECT_EQ(b.PixelColor(0, 1), MakeColor(51, 0, 0));
  EXPECT_EQ(b.PixelColor(1, 1), MakeColor(0, 51, 0));
}

TEST(DibRows, Writer24BitWithoutPaletteAndUnusedWriter) {
  TBitmap b;
  b.SetSize(1, 1);
  {
    // This writer is 4 by 4 but never hands out a row, so StoreToBitmap keeps the 1 by 1 raster.
    TDIBWriter unused(b, nullptr, 4, 4, TRasterFormat::rf24Bit);
    unused.StoreToBitmap();
  }
  EXPECT_EQ(b.Width(), 1);  // a writer never asked for rows leaves the raster alone
  {
    TDIBWriter w(b, nullptr, 2, 2, TRasterFormat::rf24Bit);
    // Each 24-bit pixel is stored blue, green, red, so bytes 1, 2, 3 read back as MakeColor(3, 2,
    // 1).
    std::memcpy(w.ScanLine(0), "\x01\x02\x03\x04\x05\x06", 6);
    std::memcpy(w.ScanLine(1), "\x07\x08\x09\x0a\x0b\x0c", 6);
    w.StoreToBitmap();
  }
  EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf24Bit);
  EXPECT_EQ(b.Palette(), nullptr);
  EXPECT_EQ(b.PixelColor(0, 0), MakeColor(3, 2, 1));
  EXPECT_EQ(b.PixelColor(1, 1), MakeColor(12, 11, 10));
}

TEST(DibRows, WriterDroppedWithoutCommitLeavesRasterAlone) {
  TBitmap b;
  try {
    TDIBWriter w(b, nullptr, 1, 1, TRasterFormat::rf24Bit);
    w.ScanLine(0);
    // The throw destroys the writer after it handed out a row but before StoreToBitmap was called.
    throw std::runtime_error("decoder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(b.Empty());
  {
    TDIBWriter w(b, nullptr, 1, 1, TRasterFormat::rf24Bit);
    w.ScanLine(0);
  }
  EXPECT_TRUE(b.Empty());
}

TEST(DibRows, ReaderConvertsOnlyWhenTheFormatDiffers) {
  TBitmap b;
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(2, 2);
  // The pointer is kept so the reader can be shown to return the bitmap's own row memory when no
  // conversion is needed.
  const uint8_t* before = b.ScanLine(1);
  {
    TDIBReader r(b, TRasterFormat::rf24Bit);
    EXPECT_EQ(r.ScanLine(1), before);
  }
  for (TRasterFormat f :
       {TRasterFormat::rf32Bit, TRasterFormat::rf16Bit, TRasterFormat::rfDevice}) {
    TBitmap c;
    c.SetPixelFormat(f);
    c.SetSize(2, 1);
    // Building the reader converts c itself to 24-bit, as the next line checks.
    TDIBReader r(c, TRasterFormat::rf24Bit);
    EXPECT_EQ(c.PixelFormat(), TRasterFormat::rf24Bit);
    // The two converted pixels read back as six bytes of 255.
    EXPECT_EQ(std::vector<uint8_t>(r.ScanLine(0), r.ScanLine(0) + 6), std::vector<uint8_t>(6, 255));
  }
}

}  // namespace
}  // namespace tw
