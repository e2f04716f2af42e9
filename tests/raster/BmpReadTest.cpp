/*
 * Builds small BMP files in memory from BmpLayout descriptions and checks how
 * TBitmap::LoadFromStream reads them: header forms, bit-field masks, colour tables, data offsets,
 * run-length data and damaged input. Most tests start from the 3 x 2 picture of Indexed8, change a
 * few fields, decode it through Load and compare colours listed top row first by Pixels. Damaged
 * files must throw EReadError or EInvalidGraphic and leave the target raster's size and format as
 * they were. The last test reuses one bitmap for a failed load and then a good one, so nothing the
 * failed decode drew may survive into the next picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "tests/raster/BmpBuilder.h"
#include "tests/support/ScopedPixelLimit.h"

namespace tw {
namespace {

using test::BmpLayout;
using test::BmpStream;

const TColor kRed = MakeColor(255, 0, 0), kGreen = MakeColor(0, 255, 0),
             kBlue = MakeColor(0, 0, 255);

// A 3 x 2 8-bit picture: bottom row stored first.
BmpLayout Indexed8() {
  BmpLayout s;
  s.width = 3;
  s.height = 2;
  s.bitCount = 8;
  // Table entries are listed blue, green, red, so index 0 reads as red, 1 as green and 2 as blue.
  s.colors = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  s.colorsUsed = 3;
  // Each 3-byte row is padded to 4. The bottom row holds 2, 1, 0 and the top row 0, 1, 2, so
  // top-first colours are red, green, blue, then blue, green, red.
  s.pixels = {2, 1, 0, 0, /*top:*/ 0, 1, 2, 0};
  return s;
}

// Lists colours from the top row down, left to right, the order every expected vector in this file
// uses.
std::vector<TColor> Pixels(const TBitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.PixelColor(x, y));
  return out;
}

// Decodes a layout through BmpStream into a new heap-held bitmap; any loader exception reaches the
// calling test.
std::unique_ptr<TBitmap> Load(const BmpLayout& s) {
  auto b = std::make_unique<TBitmap>();
  auto stream = BmpStream(s);
  b->LoadFromStream(stream);
  return b;
}

TEST(BmpRead, EveryHeaderFormReadsTheSamePicture) {
  const std::vector<TColor> want = {kRed, kGreen, kBlue, kBlue, kGreen, kRed};
  // 12 is the core header form; each of the other sizes is an info header variant that must load
  // to the same pixels.
  for (uint32_t size : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
    SCOPED_TRACE(size);
    BmpLayout s = Indexed8();
    s.headerSize = size;
    // A core header has no colours-used field, so the table is read as the full 256 entries;
    // padding with black keeps the three real entries at the front.
    if (size == 12) s.colorsUsed = 0, s.colors.resize(256, {0, 0, 0});
    auto b_ = Load(s);
    TBitmap& b = *b_;
    EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf8Bit);
    EXPECT_EQ(Pixels(b), want);
  }
}

TEST(BmpRead, NegativeHeightIsTopDownAndRowZeroIsStillTheTop) {
  BmpLayout s = Indexed8();
  s.height = -2;
  auto b_ = Load(s);
  TBitmap& b = *b_;
  // With a negative height the first stored row is the top, so the colours come out as blue,
  // green, red over red, green, blue.
  EXPECT_TRUE(b.IsTopDown());
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.ScanLine(0)[0], 2);  // the first stored row
  EXPECT_EQ(Pixels(b), (std::vector<TColor>{kBlue, kGreen, kRed, kRed, kGreen, kBlue}));
}

// Each channel is (pixel & mask) shifted down and scaled to 0..255. For 444 the pixel 0x0C48 gives
// 12, 4 and 8 of 15, that is 204, 68 and 136. For 1-9-2, 0x80C2 gives 1 of 1, 3 of 511 and 2 of 3,
// that is 255, 1 and 170. Only 565 keeps rf16Bit; the other layouts become rfCustom.
TEST(BmpRead, BitFieldsConvertThroughTheHeadersMasks) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    uint16_t bitCount;
    std::vector<uint32_t> masks;
    std::vector<uint8_t> pixel;  // one pixel, row padded
    TRasterFormat format;
    TColor color;
  } cases[] = {
      {"565",
       40,
       16,
       {0xF800, 0x07E0, 0x001F},
       {0x1F, 0xF8, 0, 0},
       TRasterFormat::rf16Bit,
       MakeColor(255, 0, 255)},
      {"444",
       40,
       16,
       {0x0F00, 0x00F0, 0x000F},
       {0x48, 0x0C, 0, 0},
       TRasterFormat::rfCustom,
       MakeColor(204, 68, 136)},
      {"1-9-2 in a 124-byte header",
       124,
       16,
       {0x8000, 0x7FC0, 0x0003},
       {0xC2, 0x80, 0, 0},
       TRasterFormat::rfCustom,
       MakeColor(255, 1, 170)},
      {"32-bit blue-red swapped, 56-byte header",
       56,
       32,
       {0xFF, 0xFF00, 0xFF0000},
       {0x11, 0x22, 0x33, 0x44},
       TRasterFormat::rfCustom,
       MakeColor(0x11, 0x22, 0x33)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout s;
    s.headerSize = c.headerSize;
    s.bitCount = c.bitCount;
    // Compression 3 selects bit fields, so s.masks decide which bits feed each channel.
    s.compression = 3;
    s.masks = c.masks;
    s.pixels = c.pixel;
    auto b_ = Load(s);
    TBitmap& b = *b_;
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.PixelColor(0, 0), c.color);
    // The colour must survive conversion to 24 bits, so the mask decoding and the format
    // conversion agree.
    b.SetPixelFormat(TRasterFormat::rf24Bit);
    EXPECT_EQ(b.PixelColor(0, 0), c.color);
  }
}

TEST(BmpRead, PlainLayoutsTakeTheirFormats) {
  struct Case {
    uint16_t bitCount;
    std::vector<uint8_t> pixel;
    TRasterFormat format;
    TColor color;
  } cases[] = {
      {16, {0x00, 0x7C, 0, 0}, TRasterFormat::rf15Bit, kRed},
      {24, {1, 2, 3, 0}, TRasterFormat::rf24Bit, MakeColor(3, 2, 1)},
      {32, {1, 2, 3, 0xFF}, TRasterFormat::rf32Bit, MakeColor(3, 2, 1)},
  };
  // Without masks, 16 bits read as 5-5-5 (0x7C00 is full red), and 24 and 32 bits store blue,
  // green, red, so bytes 1, 2, 3 give MakeColor(3, 2, 1).
  for (const Case& c : cases) {
    BmpLayout s;
    s.bitCount = c.bitCount;
    s.pixels = c.pixel;
    auto b_ = Load(s);
    TBitmap& b = *b_;
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.PixelColor(0, 0), c.color);
  }
}

TEST(BmpRead, DataOffsetSkipsGapsAndCutsTablesThatRunPastIt) {
  {
    BmpLayout s = Indexed8();
    // With the offset the layout computes, the rows start after these eight filler bytes, so the
    // bottom-left pixel is index 2, blue.
    s.gap = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(Load(s)->PixelColor(0, 1), kBlue) << "gap after the table is skipped";
    // With offset 0 the filler bytes 9 are read as the bottom row; index 9 has no table entry, so
    // the pixel comes out black.
    s.dataOffset = 0;
    EXPECT_EQ(Load(s)->PixelColor(0, 1), MakeColor(0, 0, 0)) << "offset 0: rows follow the table";
    s.dataOffset = 100000;
    EXPECT_EQ(Load(s)->PixelColor(0, 1), MakeColor(0, 0, 0)) << "offset past the end: the same";
  }
  // A core header with 3 of its 256 entries stored: the offset cuts the table.
  BmpLayout s = Indexed8();
  s.headerSize = 12;
  s.colorsUsed = 0;
  // The zeros only make the file long enough; the offset still points right after the 3 stored
  // entries.
  s.pixels.resize(4 * 2 + 256 * 3, 0);  // enough bytes that a full table would fit
  auto b_ = Load(s);
  TBitmap& b = *b_;
  EXPECT_EQ(b.Palette()->size(), 3u);
  EXPECT_EQ(Pixels(b), (std::vector<TColor>{kRed, kGreen, kBlue, kBlue, kGreen, kRed}));

  // A small file whose implied 256-entry table would run past the end: the
  // offset cuts it before it is checked against the data.
  BmpLayout small = Indexed8();
  // colorsUsed 0 on an 8-bit info header implies 256 four-byte entries, 1024 bytes, far more than
  // this file holds.
  small.colorsUsed = 0;
  auto c_ = Load(small);
  EXPECT_EQ(c_->Palette()->size(), 3u);
  EXPECT_EQ(Pixels(*c_), (std::vector<TColor>{kRed, kGreen, kBlue, kBlue, kGreen, kRed}));
}

TEST(BmpRead, ColourTablesKeepAtMostTheirFormatsEntries) {
  BmpLayout s = Indexed8();
  // Of 300 stored entries an 8-bit raster keeps 256; pixel (0, 0) still reads index 0, red.
  s.colorsUsed = 300;
  s.colors.resize(300, {7, 7, 7});
  auto b_ = Load(s);
  TBitmap& b = *b_;
  EXPECT_EQ(b.Palette()->size(), 256u);
  EXPECT_EQ(b.PixelColor(0, 0), kRed);

  // A 24-bit file may carry a table: it is kept as the palette, yet pixels are still read directly
  // as blue, green, red.
  BmpLayout t;
  t.bitCount = 24;
  t.colorsUsed = 2;
  t.colors = {{1, 2, 3}, {4, 5, 6}};
  t.pixels = {9, 8, 7, 0};
  auto c_ = Load(t);
  TBitmap& c = *c_;
  ASSERT_NE(c.Palette(), nullptr);
  EXPECT_EQ(c.Palette()->size(), 2u);
  EXPECT_EQ(c.PixelColor(0, 0), MakeColor(7, 8, 9));
}

TEST(BmpRead, RowsAreReadByTheirOwnSizeWhateverTheImageSizeField) {
  // Both a tiny and a huge image-size value are ignored for uncompressed rows; row count times
  // padded row size decides what is read.
  for (uint32_t field : {1u, 0x7F000000u}) {
    BmpLayout s = Indexed8();
    s.imageSize = field;
    EXPECT_EQ(Pixels(*Load(s)), (std::vector<TColor>{kRed, kGreen, kBlue, kBlue, kGreen, kRed}));
  }
  BmpLayout s = Indexed8();
  // Dropping the top row's last padding byte still leaves its three pixels, so (2, 0) keeps index
  // 2.
  s.pixels.pop_back();  // the last row's padding may be missing
  EXPECT_EQ(Load(s)->PixelColor(2, 0), kBlue);
}

TEST(BmpRead, EmptyStreamAndZeroWidthGiveEmptyRasters) {
  TBitmap b;
  b.SetSize(4, 4);
  TMemoryStream empty;
  // An empty stream does not fail: it clears the earlier 4 x 4 size.
  b.LoadFromStream(empty);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);

  BmpLayout s = Indexed8();
  // A zero width gives an empty raster that still records the height of 2.
  s.width = 0;
  s.pixels.clear();
  auto z_ = Load(s);
  TBitmap& z = *z_;
  EXPECT_TRUE(z.Empty());
  EXPECT_EQ(z.Width(), 0);
  EXPECT_EQ(z.Height(), 2);

  // Runs and literals with no pixel to land on (no row storage at all).
  for (uint16_t bits : {uint16_t(8), uint16_t(4)}) {
    BmpLayout r;
    r.width = 0;
    r.height = 2;
    r.bitCount = bits;
    r.compression = bits == 8 ? 1 : 2;
    // For RLE8: a run of three, an absolute run of three padded to even length, then end of
    // bitmap. With width 0 no pixel they name exists, so nothing may be written.
    r.pixels = {3, 1, 0, 3, 1, 2, 3, 0, 0, 1};
    EXPECT_TRUE(Load(r)->Empty());
  }
}

// One damaged-file case: change is applied to a fresh Indexed8 layout before the bytes are built.
struct FailCase {
  const char* name;
  std::function<void(BmpLayout&)> change;
  bool readError;  // EReadError "Stream read error", else "Bitmap image is not valid"
};

TEST(BmpRead, BadFilesFailAndLeaveTheRasterAsItWas) {
  // The store-size checks stand behind the pixel limit; lifted, they still refuse.
  const test::ScopedPixelLimit noLimit(0);
  // Header, format and size faults throw EInvalidGraphic; data ending before what the header
  // promises throws EReadError. 50000 x 50000 at 8 bits needs 2.5e9 bytes, over 2^31 - 1; a 32-bit
  // row of INT_MAX pixels is 8589934588 bytes, whose product with INT_MAX overflows 64 bits.
  // INT_MIN has no positive height to take.
  const FailCase cases[] = {
      {"planes 2", [](BmpLayout& s) { s.planes = 2; }, false},
      {"header size 20", [](BmpLayout& s) { s.headerSize = 20; }, false},
      {"header size 66", [](BmpLayout& s) { s.headerSize = 66; }, false},
      {"bit count 2", [](BmpLayout& s) { s.bitCount = 2; }, false},
      {"bit count 64", [](BmpLayout& s) { s.bitCount = 64; }, false},
      {"compression 4", [](BmpLayout& s) { s.compression = 4; }, false},
      {"RLE4 on 8 bits", [](BmpLayout& s) { s.compression = 2; }, false},
      {"RLE8 on 4 bits", [](BmpLayout& s) { s.compression = 1, s.bitCount = 4; }, false},
      {"RLE8 top-down", [](BmpLayout& s) { s.compression = 1, s.height = -2; }, false},
      {"bit fields on 8 bits", [](BmpLayout& s) { s.compression = 3; }, false},
      {"zero blue mask",
       [](BmpLayout& s) {
         // A zero mask leaves the blue channel with no bits to scale.
         s.bitCount = 16, s.compression = 3, s.masks = {0xF800, 0x07E0, 0};
       },
       false},
      {"mask outside a 16-bit pixel",
       [](BmpLayout& s) {
         // 0xF8000 sets bits above bit 15, which a 16-bit pixel cannot hold.
         s.bitCount = 16, s.compression = 3, s.masks = {0xF8000, 0x07E0, 0x1F};
       },
       false},
      {"negative width", [](BmpLayout& s) { s.width = -3; }, false},
      {"lowest height", [](BmpLayout& s) { s.height = INT_MIN; }, false},
      {"store over 2^31 - 1 bytes", [](BmpLayout& s) { s.width = 50000, s.height = 50000; }, false},
      {"row size times height wraps",
       [](BmpLayout& s) { s.bitCount = 32, s.width = INT_MAX, s.height = INT_MAX; }, false},
      {"colours used past the data", [](BmpLayout& s) { s.colorsUsed = 0x12345678; }, true},
      {"rows cut short", [](BmpLayout& s) { s.pixels.resize(5); }, true},
      {"header cut short",
       [](BmpLayout& s) { s.headerSize = 124, s.colors.clear(), s.pixels.clear(); }, true},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout s = Indexed8();
    c.change(s);
    std::vector<uint8_t> bytes = test::BuildBmp(s);
    // Cutting to 40 bytes leaves the 14-byte file header and only 26 of the 124 header bytes
    // declared.
    if (std::string(c.name) == "header cut short") bytes.resize(40);
    TMemoryStream stream(bytes);
    TBitmap b;
    // A 1 x 1 24-bit raster set beforehand lets the checks after the throw show that a failed load
    // changed neither size nor format.
    b.SetPixelFormat(TRasterFormat::rf24Bit);
    b.SetSize(1, 1);
    try {
      b.LoadFromStream(stream);
      ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
      EXPECT_TRUE(c.readError);
      EXPECT_STREQ(e.what(), "Stream read error");
    } catch (const EInvalidGraphic& e) {
      EXPECT_FALSE(c.readError);
      EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.PixelFormat(), TRasterFormat::rf24Bit);
  }
  // Sixty bytes of 'x' carry no BMP signature, so they are refused as an invalid graphic.
  TMemoryStream notBmp(std::vector<uint8_t>(60, 'x'));
  TBitmap b;
  EXPECT_THROW(b.LoadFromStream(notBmp), EInvalidGraphic);
}

// Run-length data for a 4 x 3 raster; rows are listed top first in `want`.
struct RleCase {
  const char* name;
  uint16_t bitCount;
  std::vector<uint8_t> data;
  std::vector<uint8_t> want;  // palette indices, top row first
};

TEST(BmpRead, RunLengthDataDecodesIntoDeviceRasters) {
  // First case traced: rows fill bottom-up, so 2 1 and 2 2 give the bottom row 1 1 2 2, 0 0 ends
  // the line, 4 3 fills the middle row, and 1 1 sets one top pixel before 0 1 ends the bitmap. In
  // 0 2 dx dy the cursor moves right dx and up dy; a move past the top stops decoding, so the
  // later 5 2 is ignored.
  const RleCase cases[] = {
      {"runs, end of line, end of bitmap",
       8,
       {2, 1, 2, 2, 0, 0, 4, 3, 0, 0, 1, 1, 0, 1},
       {1, 0, 0, 0, 3, 3, 3, 3, 1, 1, 2, 2}},
      {"absolute run with padding, then delta",
       8,
       {0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 3, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0}},
      {"run past the row end is clipped",
       8,
       {9, 2, 0, 0, 1, 3, 0, 1},
       {0, 0, 0, 0, 3, 0, 0, 0, 2, 2, 2, 2}},
      {"delta past the raster ends it",
       8,
       {1, 1, 0, 2, 0, 9, 5, 2, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"data ends without end of bitmap", 8, {4, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      {"RLE4 runs alternate nibbles",
       4,
       {3, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1},
       {0, 0, 0, 0, 3, 1, 2, 0, 1, 2, 1, 0}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout s;
    s.width = 4;
    s.height = 3;
    s.bitCount = c.bitCount;
    // Compression 1 is RLE8 and 2 is RLE4.
    s.compression = c.bitCount == 8 ? 1 : 2;
    // Entry 0 is not black, so pixels the data never sets show whether they got it.
    s.colors = {{30, 20, 10}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    s.colorsUsed = 4;
    s.pixels = c.data;
    auto b_ = Load(s);
    TBitmap& b = *b_;
    // Run-length files load into rfDevice rasters, not an indexed format.
    EXPECT_EQ(b.PixelFormat(), TRasterFormat::rfDevice);
    // Entry 0, stored as {30, 20, 10} in blue, green, red order, reads back as MakeColor(10, 20,
    // 30).
    const TColor colors[] = {MakeColor(10, 20, 30), kRed, kGreen, kBlue};
    std::vector<TColor> want;
    for (uint8_t i : c.want) want.push_back(colors[i]);
    EXPECT_EQ(Pixels(b), want);
  }
  BmpLayout s;
  s.width = 4;
  s.height = 3;
  s.bitCount = 8;
  s.compression = 1;
  // Data that stops between commands decodes what it has, but an absolute run of five with only
  // two bytes left is a read error.
  s.pixels = {0, 5, 1, 2};  // an absolute run cut off by the end of the data
  auto stream = BmpStream(s);
  TBitmap b;
  EXPECT_THROW(b.LoadFromStream(stream), EReadError);
}

// A picture's store is a large buffer that goes back to a pool for the next file.
// A decode that fails after drawing, then a picture of the same size whose data sets
// no pixel: it must come out all entry 0, not what the failed file drew.
TEST(BmpRead, FailedDecodeLeavesNothingForTheNextPictureInItsStore) {
  BmpLayout s;
  s.width = 640;
  s.height = 480;  // a 32-bit store of 1.2 MB: a pooled buffer
  s.bitCount = 8;
  s.compression = 1;
  s.colors = {{0, 0, 0}, {255, 255, 255}};
  s.colorsUsed = 2;
  // Each row is three runs of index 1, 255 + 255 + 130 = 640 pixels, then end of line.
  for (int y = 0; y < 400; ++y)
    s.pixels.insert(s.pixels.end(), {255, 1, 255, 1, 130, 1, 0, 0});  // a white row
  // A run count with no value byte makes the load throw after 400 white rows were drawn.
  s.pixels.push_back(5);  // then a run cut off by the end of the data
  auto damaged = BmpStream(s);
  TBitmap b;
  EXPECT_THROW(b.LoadFromStream(damaged), EReadError);

  s.pixels = {0, 1};  // end of bitmap at once
  auto blank = BmpStream(s);
  b.LoadFromStream(blank);
  const std::vector<TColor> pixels = Pixels(b);
  // Counting black over all 640 x 480 pixels catches any white row left from the failed decode.
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), MakeColor(0, 0, 0)), 640 * 480);
}

}  // namespace
}  // namespace tw
