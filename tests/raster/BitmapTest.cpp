/*
 * Exercises the raster class TBitmap through its public calls: a fresh raster's defaults, resizing
 * that keeps the top-left pixels and fills the rest, row bounds, storage shared after Assign,
 * fixed palettes for the indexed formats, conversion between pixel formats, and a BMP save and
 * load round trip. Each test builds its own raster, writes bytes straight into ScanLine rows and
 * reads them back through PixelColor or ConstScanLine. The expectations therefore fix both each
 * format's byte layout and the colour those bytes stand for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw {
namespace {

// Copies n bytes into a vector so rows compare with EXPECT_EQ and print their contents on failure.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) {
  return {p, p + n};
}

TEST(Bitmap, NewRasterIsEmptyDeviceWithoutPalette) {
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), TRasterFormat::rfDevice);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Palette(), nullptr);
  EXPECT_FALSE(b.Transparent());
}

TEST(Bitmap, SizedDeviceRasterIsWhiteAndScanLineMakesIt32Bit) {
  TBitmap b;
  b.SetSize(3, 2);
  EXPECT_FALSE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), TRasterFormat::rfDevice);
  EXPECT_EQ(b.PixelColor(2, 1), clWhite);
  // Asking for a writable row turns the device raster into 32-bit: white reads as 255, 255, 255
  // then a zero fourth byte, and three pixels take 3 x 4 = 12 bytes.
  const uint8_t* row = b.ScanLine(1);
  EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf32Bit);
  EXPECT_EQ(Bytes(row, 4), (std::vector<uint8_t>{255, 255, 255, 0}));
  EXPECT_FALSE(b.IsTopDown());
  EXPECT_EQ(b.RowBytes(), 12);
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWithWhiteOrBrush) {
  TBitmap b;
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(2, 2);
  // 24-bit pixels are stored blue, green, red, so the bytes 01 02 03 read back as MakeColor(3, 2,
  // 1), and 0a 0b 0c in the second row as (12, 11, 10).
  std::memcpy(b.ScanLine(0), "\x01\x02\x03\x04\x05\x06", 6);
  std::memcpy(b.ScanLine(1), "\x07\x08\x09\x0a\x0b\x0c", 6);
  b.SetSize(3, 3);
  EXPECT_EQ(b.PixelColor(0, 0), MakeColor(3, 2, 1));
  EXPECT_EQ(b.PixelColor(1, 1), MakeColor(12, 11, 10));
  EXPECT_EQ(b.PixelColor(2, 0), clWhite);
  EXPECT_EQ(b.PixelColor(0, 2), clWhite);
  // Once a brush colour is set, widening fills the new column with it rather than white.
  b.Canvas().BrushColor = MakeColor(1, 2, 3);
  b.SetWidth(4);
  EXPECT_EQ(b.PixelColor(3, 0), MakeColor(1, 2, 3));
  EXPECT_EQ(b.PixelColor(1, 1), MakeColor(12, 11, 10));
  b.SetHeight(1);
  EXPECT_EQ(b.Height(), 1);
  EXPECT_EQ(b.PixelColor(0, 0), MakeColor(3, 2, 1));
  // Shrinking to no columns leaves rows without storage.
  b.SetWidth(0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Height(), 1);
}

TEST(Bitmap, PackedResizeKeepsLeadingPixels) {
  TBitmap b;
  b.SetPixelFormat(TRasterFormat::rf1Bit);
  b.SetSize(10, 1);
  b.ScanLine(0)[0] = 0b10100000;
  b.ScanLine(0)[1] = 0b01000000;
  // Bits are read from the most significant end and set bits are white, so pixels 0 to 2 are
  // white, black, white. Pixel 8, the top bit of the second byte, is black.
  b.SetWidth(9);
  EXPECT_EQ(b.PixelColor(0, 0), clWhite);
  EXPECT_EQ(b.PixelColor(1, 0), clBlack);
  EXPECT_EQ(b.PixelColor(8, 0), clBlack);
  b.SetWidth(12);
  EXPECT_EQ(b.PixelColor(2, 0), clWhite);
  EXPECT_EQ(b.PixelColor(11, 0), clWhite);  // new pixels are the white entry
}

TEST(Bitmap, RowIndexOutOfRangeFails) {
  TBitmap b;
  b.SetSize(2, 3);
  for (int row : {-1, 3}) {
    try {
      // Both -1 and 3, one past the last of three rows, must throw with this exact message.
      b.ScanLine(row);
      FAIL() << row;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_STREQ(e.what(), "Scan line index out of range");
    }
    EXPECT_THROW(b.ConstScanLine(row), EInvalidGraphicOperation);
  }
}

TEST(Bitmap, AssignSharesUntilOneSideChanges) {
  TBitmap a, b;
  a.SetPixelFormat(TRasterFormat::rf24Bit);
  a.SetSize(2, 2);
  a.ScanLine(0)[0] = 10;
  // Assign shares the pixel storage, so both rasters see the same row pointer until one of them
  // writes.
  b.Assign(&a);
  EXPECT_EQ(b.ConstScanLine(0), a.ConstScanLine(0));  // shared, not copied
  a.ScanLine(0)[0] = 20;                              // a detaches
  EXPECT_EQ(b.ConstScanLine(0)[0], 10);
  EXPECT_EQ(a.ConstScanLine(0)[0], 20);
  b.SetSize(5, 5);
  EXPECT_EQ(a.Width(), 2);

  // Assigning a raster to itself must keep its pixels, and assigning null empties it.
  a.Assign(&a);
  EXPECT_EQ(a.ConstScanLine(0)[0], 20);
  a.Assign(nullptr);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Width(), 0);
}

// A persistent object that only reports a class name, so the conversion errors can be checked to
// name both classes in each direction.
class Foreign : public TPersistent {
 public:
  const char* ClassName() const override { return "TForeign"; }
};

TEST(Bitmap, AssignFromUnknownClassFails) {
  TBitmap b;
  Foreign f;
  try {
    b.Assign(&f);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TForeign to a TBitmap");
  }
  try {
    b.AssignTo(&f);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TBitmap to a TForeign");
  }
}

TEST(Bitmap, EmptyRasterTakesFixedPalettes) {
  struct Case {
    TRasterFormat format;
    size_t entries;
    TPaletteEntry first, last;
  } cases[] = {
      {TRasterFormat::rf1Bit, 2, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {TRasterFormat::rf4Bit, 16, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {TRasterFormat::rf8Bit, 256, {0, 0, 0, 0}, {249, 249, 249, 0}},
  };
  // Setting an indexed format on an empty raster installs 2, 16 or 256 entries and marks the
  // palette as modified. The last 8-bit entry is grey 249, not white.
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    ASSERT_NE(b.Palette(), nullptr);
    EXPECT_EQ(b.Palette()->size(), c.entries);
    EXPECT_EQ(b.Palette()->front(), c.first);
    EXPECT_EQ(b.Palette()->back(), c.last);
    EXPECT_TRUE(b.PaletteModified());
  }
  TBitmap b;
  try {
    b.SetPixelFormat(TRasterFormat::rfCustom);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid pixel format");
  }
}

// One row of pixels in each format, converted to 24-bit.
TEST(Bitmap, ConvertsEveryFormatTo24Bit) {
  // The expected colours match widening each field by shifting it up and repeating its top bits.
  // In 15-bit 0x0200, green 16 of 31 gives 128 + 4 = 132; in 16-bit 0x0400, green 32 of 63 gives
  // 128 + 2 = 130, and blue 1 gives 8. The 32-bit fourth byte 0x99 is ignored. The 8-bit cases fit
  // a six-level cube with index 36r + 6g + b in steps of 51: 43 = 36 + 6 + 1 gives grey 51.
  struct Case {
    const char* name;
    TRasterFormat format;
    std::vector<uint8_t> row;
    int width;
    std::vector<TColor> colors;
  } cases[] = {
      {"1-bit", TRasterFormat::rf1Bit, {0b10000000}, 2, {clWhite, clBlack}},
      {"4-bit", TRasterFormat::rf4Bit, {0x9C}, 2, {MakeColor(255, 0, 0), MakeColor(0, 0, 255)}},
      {"8-bit",
       TRasterFormat::rf8Bit,
       {5, 215, 43},
       3,
       {MakeColor(0, 0, 255), clWhite, MakeColor(51, 51, 51)}},
      {"15-bit",
       TRasterFormat::rf15Bit,
       {0x00, 0x7C, 0x00, 0x02, 0x1F, 0x00},
       3,
       {MakeColor(255, 0, 0), MakeColor(0, 132, 0), MakeColor(0, 0, 255)}},
      {"16-bit",
       TRasterFormat::rf16Bit,
       {0x00, 0xF8, 0x00, 0x04, 0x01, 0x00},
       3,
       {MakeColor(255, 0, 0), MakeColor(0, 130, 0), MakeColor(0, 0, 8)}},
      {"32-bit",
       TRasterFormat::rf32Bit,
       {0x10, 0x20, 0x30, 0x99},
       1,
       {MakeColor(0x30, 0x20, 0x10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 2);
    std::memcpy(b.ScanLine(1), c.row.data(), c.row.size());
    b.SetPixelFormat(TRasterFormat::rf24Bit);
    EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf24Bit);
    const uint8_t* row = b.ConstScanLine(1);
    for (int x = 0; x < c.width; ++x) {
      const TColor want = c.colors[size_t(x)];
      EXPECT_EQ(Bytes(row + 3 * x, 3),
                (std::vector<uint8_t>{uint8_t(ColorBlue(want)), uint8_t(ColorGreen(want)),
                                      uint8_t(ColorRed(want))}))
          << "pixel " << x;
    }
  }
}

// With a one-entry palette, index 0 takes that entry and index 7, past the table, becomes black.
TEST(Bitmap, IndexWithoutPaletteEntryConvertsAsBlack) {
  TBitmap b;
  b.SetPixelFormat(TRasterFormat::rf8Bit);
  b.SetSize(2, 1);
  b.SetPalette(MakePalette({{10, 20, 30, 0}}));
  b.ScanLine(0)[0] = 0;
  b.ScanLine(0)[1] = 7;
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  EXPECT_EQ(b.PixelColor(0, 0), MakeColor(10, 20, 30));
  EXPECT_EQ(b.PixelColor(1, 0), clBlack);
}

TEST(Bitmap, ConvertsTrueColourToNearestPaletteEntryAndTruncatedWords) {
  TBitmap b;
  b.SetPixelFormat(TRasterFormat::rf24Bit);
  b.SetSize(2, 1);
  // The second pixel reads as red 132, green 248, blue 7, since the stored order is blue, green,
  // red.
  std::memcpy(b.ScanLine(0), "\x00\x00\xFF\x07\xF8\x84", 6);  // red; (132, 248, 7)
  TBitmap indexed, words;
  indexed.Assign(&b);
  words.Assign(&b);
  indexed.SetPixelFormat(TRasterFormat::rf8Bit);
  EXPECT_EQ(indexed.ConstScanLine(0)[0], 180);  // 36 * 5: pure red in the cube
  // Each channel goes to the nearest cube level: 132 to 153 (21 away against 30 for 102), 248 to
  // 255, and 7 to 0.
  EXPECT_EQ(indexed.PixelColor(1, 0), MakeColor(153, 255, 0));
  words.SetPixelFormat(TRasterFormat::rf16Bit);
  const uint8_t* w = words.ConstScanLine(0);
  // The 16-bit conversion keeps the top 5, 6 and 5 bits of red, green and blue, so pure red
  // becomes 0xF800.
  EXPECT_EQ(GetU16LE(w), 0xF800);
  EXPECT_EQ(GetU16LE(w + 2), (0x84 >> 3) << 11 | (0xF8 >> 2) << 5 | (0x07 >> 3));
}

TEST(Bitmap, SavedBmpLoadsBackIdentically) {
  for (TRasterFormat f :
       {TRasterFormat::rf1Bit, TRasterFormat::rf4Bit, TRasterFormat::rf8Bit, TRasterFormat::rf15Bit,
        TRasterFormat::rf16Bit, TRasterFormat::rf24Bit, TRasterFormat::rf32Bit}) {
    SCOPED_TRACE(int(f));
    TBitmap b;
    b.SetPixelFormat(f);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
      for (int64_t i = 0; i < b.RowBytes(); ++i) b.ScanLine(y)[i] = uint8_t(y * 31 + i * 7);
    TMemoryStream s;
    b.SaveToStream(s);
    s.SetPosition(0);
    TBitmap c;
    c.LoadFromStream(s);
    EXPECT_EQ(c.PixelFormat(), f);
    ASSERT_EQ(c.Width(), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(c.PixelColor(x, y), b.PixelColor(x, y));
  }
}

}  // namespace
}  // namespace tw
