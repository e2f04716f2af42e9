// 8-bit indexed rasters compressed from their palette's component values against
// the same rasters widened to 24 bits first: the same bytes for every layout, odd
// right and bottom edge, and palette, whole and in strips.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "raster/Bitmap.h"
#include "raster/JpegCodec.h"
#include "raster/JpegIndexedPlanes.h"
#include "raster/JpegParallelEncode.h"

namespace tw {
namespace {

using jpeg::CompressSetup;

enum class Colors {
  Few,       // seven colours, and indices past them, which read as black
  Full,      // all 256 entries, each a random colour
  Extremes,  // black, white, the primaries and their mixes, index by index
};

uint32_t Next(uint32_t& seed) {
  seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
  return seed;
}

// Random indices over the palette: neighbouring pixels differ as much as they can,
// so every chroma sum and its rounding counts.
void PaintIndexed(TBitmap& b, int width, int height, Colors colors) {
  uint32_t seed = 2463534242u;
  TLogPalette palette;
  int indices = 256;
  switch (colors) {
    case Colors::Few:
      for (int i = 0; i < 7; ++i) {
        const uint32_t r = Next(seed);
        palette.push_back({uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), 0});
      }
      indices = 10;
      break;
    case Colors::Full:
      for (int i = 0; i < 256; ++i) {
        const uint32_t r = Next(seed);
        palette.push_back({uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), 0});
      }
      break;
    case Colors::Extremes:
      for (int i = 0; i < 8; ++i)
        palette.push_back(
            {uint8_t(i & 1 ? 255 : 0), uint8_t(i & 2 ? 255 : 0), uint8_t(i & 4 ? 255 : 0), 0});
      indices = 8;
      break;
  }
  b.SetPixelFormat(TRasterFormat::rf8Bit);
  b.SetPalette(MakePalette(palette));
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) row[x] = uint8_t(Next(seed) % uint32_t(indices));
  }
}

CompressSetup Colour(int h, int v) {
  CompressSetup s;
  s.lumaH = h;
  s.lumaV = v;
  return s;
}
CompressSetup Gray() {
  CompressSetup s;
  s.grayscale = true;
  return s;
}
CompressSetup Progressive(CompressSetup s) {
  s.progressive = true;
  return s;
}

TByteBuffer Serial(const TBitmap& b, CompressSetup setup, bool widen) {
  setup.widenIndexed = widen;
  TByteBuffer out;
  jpeg::CompressRows(b, 0, b.Height(), setup, out);
  return out;
}

struct IndexedCase {
  const char* name;
  int width, height;
  CompressSetup setup;
  Colors colors;
};

void PrintTo(const IndexedCase& c, std::ostream* os) {
  *os << c.name;
}

class IndexedEncodingTest : public testing::TestWithParam<IndexedCase> {};

TEST_P(IndexedEncodingTest, WritesTheWidenedRowsBytes) {
  const IndexedCase& c = GetParam();
  TBitmap picture;
  PaintIndexed(picture, c.width, c.height, c.colors);
  const TByteBuffer widened = Serial(picture, c.setup, true);
  const TByteBuffer indexed = Serial(picture, c.setup, false);
  ASSERT_EQ(indexed.size(), widened.size());
  EXPECT_TRUE(indexed == widened);
}

// MCUs: 16x16 for 4:2:0, 8x8 for 4:4:4 and grey.
const IndexedCase kIndexedCases[] = {
    {"Colour420OnePixel", 1, 1, Colour(2, 2), Colors::Extremes},
    {"Colour420OddBothEdges", 7, 15, Colour(2, 2), Colors::Full},
    {"Colour420OneBlock", 8, 8, Colour(2, 2), Colors::Few},
    {"Colour420OddRowsBelowMcu", 15, 17, Colour(2, 2), Colors::Extremes},
    {"Colour420OneMcu", 16, 16, Colour(2, 2), Colors::Full},
    {"Colour420OddWidthOddRows", 17, 31, Colour(2, 2), Colors::Few},
    {"Colour420OneRow", 33, 1, Colour(2, 2), Colors::Full},
    {"Colour420EvenRowsBelowMcu", 33, 8, Colour(2, 2), Colors::Extremes},
    {"Colour444OneColumn", 1, 8, Colour(1, 1), Colors::Full},
    {"Colour444OneRow", 7, 1, Colour(1, 1), Colors::Extremes},
    {"Colour444OddBothEdges", 15, 15, Colour(1, 1), Colors::Few},
    {"Colour444PastTheBlock", 17, 17, Colour(1, 1), Colors::Full},
    {"Colour444Wide", 33, 31, Colour(1, 1), Colors::Extremes},
    {"GreyOneColumn", 1, 31, Gray(), Colors::Few},
    {"GreyOneBlockRow", 7, 8, Gray(), Colors::Full},
    {"GreyWholeBlocks", 16, 15, Gray(), Colors::Extremes},
    {"GreyOneRow", 17, 1, Gray(), Colors::Full},
    {"GreyOddBothEdges", 33, 17, Gray(), Colors::Few},
    {"Progressive420", 33, 31, Progressive(Colour(2, 2)), Colors::Full},
};
INSTANTIATE_TEST_SUITE_P(Layouts, IndexedEncodingTest, testing::ValuesIn(kIndexedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The layouts above go the indexed way, so their cases compare two different
// paths; the others keep the widened rows.
TEST(IndexedEncodingTest, TakesTheLayoutsItReproduces) {
  struct Layout {
    CompressSetup setup;
    bool reproduced;
  } const layouts[] = {
      {Colour(2, 2), true},  {Colour(1, 1), true},  {Gray(), true},
      {Colour(2, 1), false}, {Colour(1, 2), false},
  };
  for (const Layout& layout : layouts) {
    jpeg::Compressor c;
    jpeg::Configure(c, 40, 30, layout.setup);
    EXPECT_EQ(jpeg::TIndexedPlanes::Reproduces(c.info), layout.reproduced)
        << layout.setup.lumaH << "x" << layout.setup.lumaV << " grey " << layout.setup.grayscale;
  }
}

// Every strip of the strip encoder compresses its rows the indexed way: joined,
// they are the bytes of the whole picture widened.
TEST(IndexedEncodingTest, StripsJoinToTheWidenedBytes) {
  TBitmap picture;
  PaintIndexed(picture, 333, 241, Colors::Full);
  for (const CompressSetup& setup : {Colour(2, 2), Colour(1, 1), Gray()}) {
    const TByteBuffer widened = Serial(picture, setup, true);
    const std::optional<TByteBuffer> joined = jpeg::EncodeInStrips(picture, setup, 5, 2);
    ASSERT_TRUE(joined.has_value()) << "the strips were not joined";
    EXPECT_TRUE(*joined == widened) << setup.lumaH << "x" << setup.lumaV;
  }
}

}  // namespace
}  // namespace tw
