// The strip encoder against the whole-picture compressor: the same bytes for every
// MCU layout, picture size class, quality and strip count.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "JpegTestSupport.h"
#include "raster/JpegCodec.h"
#include "raster/JpegParallelEncode.h"
#include "raster/PictureThreads.h"

namespace tw {
namespace {

using jpeg::CompressSetup;

enum class Content { Photo, Noise, Speckle };

// Photo: ramps with fine noise. Noise: every byte random, so high AC coefficients
// survive and blocks end without an end-of-block code. Speckle: each pixel black
// or white at random; at quality 100 its huge coefficients take the longest codes
// (nine and more one bits) and value bits full of ones, so the data is full of
// stuffed 0xFF bytes.
void Paint(TBitmap& b, int width, int height, Content content) {
  uint32_t seed = 2463534242u;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  test::Fill24(b, width, height, [&](int x, int y) -> TColor {
    const uint32_t r = next();
    switch (content) {
      case Content::Photo: {
        const int n = int(r & 15);
        return MakeColor(uint8_t(x + n), uint8_t(y * 3 + n), uint8_t((x + y) / 2 + n));
      }
      case Content::Noise:
        return MakeColor(uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16));
      case Content::Speckle: {
        const uint8_t v = (r & 1) ? 255 : 0;
        return MakeColor(v, v, v);
      }
    }
    return 0;
  });
}

struct StripCase {
  const char* name;
  int width, height;
  CompressSetup setup;
  Content content;
  int strips, threads;
};

void PrintTo(const StripCase& c, std::ostream* os) {
  *os << c.name;
}

CompressSetup Colour(int h, int v, int quality = 90) {
  CompressSetup s;
  s.quality = quality;
  s.lumaH = h;
  s.lumaV = v;
  return s;
}
CompressSetup Gray(int quality = 90) {
  CompressSetup s;
  s.quality = quality;
  s.grayscale = true;
  return s;
}

TByteBuffer Whole(const TBitmap& b, const CompressSetup& setup) {
  TByteBuffer out;
  jpeg::CompressRows(b, 0, b.Height(), setup, out);
  return out;
}

class StripEncodingThreadTest : public testing::TestWithParam<StripCase> {};

TEST_P(StripEncodingThreadTest, WritesTheWholePicturesBytes) {
  const StripCase& c = GetParam();
  TBitmap picture;
  Paint(picture, c.width, c.height, c.content);
  const TByteBuffer whole = Whole(picture, c.setup);
  const std::optional<TByteBuffer> joined =
      jpeg::EncodeInStrips(picture, c.setup, c.strips, c.threads);
  ASSERT_TRUE(joined.has_value()) << "the strips were not joined";
  ASSERT_EQ(joined->size(), whole.size());
  EXPECT_TRUE(*joined == whole);
}

// mcu: 16x16 for 4:2:0, 8x8 for 4:4:4 and grey, 16x8 for 4:2:2, 8x16 for 4:4:0.
const StripCase kStripCases[] = {
    {"OneRow", 37, 1, Colour(2, 2), Content::Photo, 4, 2},
    {"OneMcuRowTall", 40, 16, Colour(2, 2), Content::Photo, 4, 2},
    {"OneStrip", 64, 64, Colour(2, 2), Content::Photo, 1, 2},
    {"TwoStrips", 64, 64, Colour(2, 2), Content::Photo, 2, 2},
    {"StripPerMcuRowMoreStripsThanThreads", 50, 70, Colour(2, 2), Content::Photo, 5, 2},
    {"LastStripEndsInsideMcuRow", 48, 33, Colour(2, 2), Content::Photo, 3, 3},
    {"WidthOne", 1, 40, Colour(2, 2), Content::Photo, 3, 2},
    {"WidthSeventeen", 17, 40, Colour(2, 2), Content::Photo, 3, 2},
    {"OneMcuPerRow", 16, 48, Colour(2, 2), Content::Noise, 3, 2},
    {"Colour444", 61, 43, Colour(1, 1), Content::Photo, 6, 2},
    {"Colour422", 45, 29, Colour(2, 1), Content::Photo, 4, 2},
    {"Colour440", 45, 57, Colour(1, 2), Content::Photo, 4, 2},
    {"Grey", 45, 29, Gray(), Content::Photo, 4, 2},
    {"GreyOneRow", 9, 1, Gray(), Content::Photo, 2, 2},
    {"Quality100Noise", 70, 50, Colour(2, 2, 100), Content::Noise, 4, 2},
    {"Quality100Noise444", 70, 50, Colour(1, 1, 100), Content::Noise, 7, 3},
    {"Quality100NoiseGrey", 70, 50, Gray(100), Content::Noise, 7, 2},
    {"Quality5", 70, 50, Colour(2, 2, 5), Content::Photo, 4, 2},
    {"Quality1Grey", 70, 50, Gray(1), Content::Noise, 4, 2},
    {"ManyStuffedBytes", 72, 72, Colour(2, 2, 100), Content::Speckle, 5, 2},
    {"ManyStuffedBytesGrey", 72, 72, Gray(100), Content::Speckle, 9, 2},
    {"ManyStuffedBytes444", 72, 72, Colour(1, 1, 100), Content::Speckle, 9, 2},
    {"OneThread", 64, 80, Colour(2, 2), Content::Photo, 5, 1},
};
INSTANTIATE_TEST_SUITE_P(Layouts, StripEncodingThreadTest, testing::ValuesIn(kStripCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The flare fixture is what the stuffing cases rely on: data full of 0xFF.
TEST(StripEncodingThreadTest, SpeckleFillsTheDataWithStuffedBytes) {
  TBitmap picture;
  Paint(picture, 72, 72, Content::Speckle);
  const TByteBuffer whole = Whole(picture, Colour(2, 2, 100));
  size_t stuffed = 0;
  for (size_t i = 0; i + 1 < whole.size(); ++i) stuffed += whole[i] == 0xFF && whole[i + 1] == 0;
  EXPECT_GT(stuffed * 50, whole.size());
}

TEST(StripEncodingThreadTest, SetupsThatCannotBeSplitAreRefused) {
  TBitmap picture;
  Paint(picture, 32, 32, Content::Photo);
  CompressSetup progressive = Colour(2, 2);
  progressive.progressive = true;
  EXPECT_FALSE(jpeg::EncodeInStrips(picture, progressive, 2, 2).has_value());
  EXPECT_EQ(jpeg::StripsWorthSplitting(4000, 3000, progressive, 4), 1);
}

TEST(StripEncodingThreadTest, OnlyLargePicturesAreSplit) {
  const CompressSetup s = Colour(2, 2);
  EXPECT_EQ(jpeg::StripsWorthSplitting(4000, 3000, s, 1), 1);
  EXPECT_EQ(jpeg::StripsWorthSplitting(4000, 3000, s, 4), 4);
  EXPECT_EQ(jpeg::StripsWorthSplitting(300, 300, s, 4), 1);
  EXPECT_EQ(jpeg::StripsWorthSplitting(8192, 64, s, 4), 1);   // too few rows to share
  EXPECT_EQ(jpeg::StripsWorthSplitting(2100, 130, s, 4), 2);  // rows for two strips
  EXPECT_EQ(jpeg::StripsWorthSplitting(8, 65501, s, 4), 1);   // beyond the format
}

// The JPEG object with threads granted: the same file as on one thread, also for
// rows widened from 8 bits on the way in.
TEST(StripEncodingThreadTest, JpegObjectWritesTheSameFileWithThreadsGranted) {
  TBitmap photo;
  Paint(photo, 640, 480, Content::Photo);
  TBitmap indexed;
  indexed.Assign(&photo);
  indexed.SetPixelFormat(TRasterFormat::rf8Bit);
  for (const TBitmap* picture : {&photo, &indexed}) {
    const std::vector<uint8_t> serial = test::EncodeRaster(*picture);
    const TPictureThreads grant(3);
    EXPECT_EQ(test::EncodeRaster(*picture), serial);
  }
}

// A picture beyond the format's height fails as it does on one thread, rather
// than being compressed in strips that each fit.
TEST(StripEncodingThreadTest, PictureBeyondTheFormatFailsAsOnOneThread) {
  TBitmap tall;
  tall.SetPixelFormat(TRasterFormat::rf8Bit);
  tall.SetSize(8, 65501);
  auto failure = [&tall] {
    try {
      test::EncodeRaster(tall);
    } catch (const EJPEG& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  const std::string serial = failure();
  EXPECT_NE(serial, "no failure");
  const TPictureThreads grant(2);
  EXPECT_EQ(failure(), serial);
}

}  // namespace
}  // namespace tw
