// The web-palette lookup, the serpentine walk and the reduction of a raster.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/DitherEngine.h"
#include "gif/NetscapeColorLookup.h"
#include "raster/Bitmap.h"

namespace tw {
namespace {

TEST(NetscapeColorLookup, LevelsSwitchAtTheirBoundaries) {
  // (value + 3) div 51: not the nearest level, which would switch at 26, 77, ...
  const struct {
    int value, level;
  } cases[] = {{0, 0},   {26, 0},  {47, 0},  {48, 1},  {77, 1},  {98, 1},
               {99, 2},  {128, 2}, {149, 2}, {150, 3}, {179, 3}, {200, 3},
               {201, 4}, {230, 4}, {251, 4}, {252, 5}, {255, 5}};
  const TNetscapeColorLookup lookup;
  EXPECT_EQ(lookup.ColorCount(), 216);
  for (const auto& c : cases) {
    const auto v = static_cast<uint8_t>(c.value);
    const uint8_t c51 = static_cast<uint8_t>(51 * c.level);
    // The level counts 36 times in red, 6 times in green, once in blue.
    EXPECT_EQ(lookup.MatchColor(v, 0, 0), (TColorMatch{uint8_t(36 * c.level), c51, 0, 0}))
        << c.value;
    EXPECT_EQ(lookup.MatchColor(0, v, 0), (TColorMatch{uint8_t(6 * c.level), 0, c51, 0}))
        << c.value;
    EXPECT_EQ(lookup.MatchColor(0, 0, v), (TColorMatch{uint8_t(c.level), 0, 0, c51})) << c.value;
  }
}

TEST(NetscapeColorLookup, NamedColours) {
  const struct {
    const char* name;
    uint8_t r, g, b;
    TColorMatch expected;
  } cases[] = {
      {"white", 255, 255, 255, {215, 255, 255, 255}},
      {"black", 0, 0, 0, {0, 0, 0, 0}},
      {"red", 255, 0, 0, {180, 255, 0, 0}},
      {"green", 0, 255, 0, {30, 0, 255, 0}},
      {"blue", 0, 0, 255, {5, 0, 0, 255}},
      {"mid-grey goes down", 128, 128, 128, {86, 102, 102, 102}},
  };
  const TNetscapeColorLookup lookup;
  for (const auto& c : cases) EXPECT_EQ(lookup.MatchColor(c.r, c.g, c.b), c.expected) << c.name;
}

TEST(DitherEngine, WalksRowsSerpentine) {
  const TNetscapeColorLookup lookup;
  TDitherEngine engine(3, lookup);
  EXPECT_EQ(engine.MapPixel(255, 0, 0).Index, 180);
  EXPECT_EQ(engine.Column(), 1);
  engine.NextRow();
  EXPECT_EQ(engine.Direction(), -1);
  EXPECT_EQ(engine.Column(), 2);
  // Rows of blue-green-red pixels: black, red, white.
  const uint8_t bgr[] = {0, 0, 0, 0, 0, 255, 255, 255, 255};
  for (int row = 0; row < 2; ++row) {
    uint8_t out[3] = {99, 99, 99};
    engine.MapRow(bgr, out);  // right to left, then left to right
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 180, 215})) << row;
  }
  EXPECT_EQ(engine.Direction(), -1);
  EXPECT_EQ(engine.Column(), 2);
}

TEST(ReduceToNetscapePalette, MapsEveryPixelAndLeavesTheSourceAlone) {
  TBitmap source;
  source.SetPixelFormat(TRasterFormat::rf32Bit);
  source.SetSize(5, 3);
  for (int y = 0; y < 3; ++y) {
    uint8_t* row = source.ScanLine(y);
    for (int x = 0; x < 5; ++x) {
      row[4 * x + 0] = static_cast<uint8_t>(40 * x);        // blue
      row[4 * x + 1] = static_cast<uint8_t>(100 * y);       // green
      row[4 * x + 2] = static_cast<uint8_t>(250 - 50 * x);  // red
    }
  }
  const auto reduced = ReduceToNetscapePalette(source);
  EXPECT_EQ(source.PixelFormat(), TRasterFormat::rf32Bit);
  ASSERT_EQ(reduced->PixelFormat(), TRasterFormat::rf8Bit);
  ASSERT_EQ(reduced->Width(), 5);
  ASSERT_EQ(reduced->Height(), 3);
  const PaletteRef palette = reduced->Palette();
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->size(), 256u);
  EXPECT_EQ((*palette)[86], (TPaletteEntry{102, 102, 102, 0}));
  EXPECT_EQ((*palette)[215], (TPaletteEntry{255, 255, 255, 0}));
  for (int i = 216; i < 256; ++i) EXPECT_EQ((*palette)[i], TPaletteEntry{}) << i;
  const TNetscapeColorLookup lookup;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const auto expected =
          lookup.MatchColor(uint8_t(250 - 50 * x), uint8_t(100 * y), uint8_t(40 * x));
      EXPECT_EQ(reduced->ConstScanLine(y)[x], expected.Index) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Rows mapped many pixels at a time must give each pixel the index it gets
// alone: every byte value in every channel, every row length up to a few blocks
// (each tail), both directions, and nothing written past the row.
TEST(NetscapeColorLookup, WholeRowsMatchPixelByPixel) {
  const TNetscapeColorLookup lookup;
  for (int round = 0; round < 3; ++round) {
    std::vector<uint8_t> bgr(3 * 256);
    for (int i = 0; i < 256; ++i) {
      bgr[3 * i] = static_cast<uint8_t>(i);
      bgr[3 * i + 1] = static_cast<uint8_t>(i * 7 + round);
      bgr[3 * i + 2] = static_cast<uint8_t>(i * 13 + 5 * round);
    }
    for (int count = 0; count <= 256; count += count < 50 ? 1 : 103) {
      for (int step : {1, -1}) {
        const int start = step == 1 ? 0 : count - 1;
        std::vector<uint8_t> got(257, 0xEE);
        lookup.MapRow(bgr.data(), got.data(), start, step, count);
        for (int x = 0; x < count; ++x) {
          const uint8_t* p = bgr.data() + 3 * x;
          ASSERT_EQ(got[x], lookup.MatchColor(p[2], p[1], p[0]).Index)
              << "count " << count << ", step " << step << ", pixel " << x;
        }
        ASSERT_EQ(got[count], 0xEE) << "count " << count;
      }
    }
  }
}

}  // namespace
}  // namespace tw
