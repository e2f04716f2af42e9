// The LZW decoder, through whole files: pixels, warnings and where the reader
// stands afterwards (shown by the frame that follows being read intact).
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "gif/GIFImage.h"
#include "raster/Stream.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

struct DecodeCase {
  const char* name;
  int width, height;
  int transparentIndex;  // -1: no graphic control extension
  uint8_t packed;        // image descriptor packed fields
  uint8_t minCodeSize;
  std::vector<std::vector<uint8_t>> blocks;  // image data sub-blocks
  Pixels pixels;
  Warnings warnings;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class LzwDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(LzwDecode, PixelsWarningsAndPosition) {
  const DecodeCase& c = GetParam();
  GifBuilder gif;
  gif.Screen(std::max(c.width, 4), c.height, 4);
  if (c.transparentIndex >= 0) gif.Gce(0x01, 0, static_cast<uint8_t>(c.transparentIndex));
  gif.Frame(0, 0, c.width, c.height, c.packed).Raw({c.minCodeSize}).SubBlocks(c.blocks);
  // A second frame right after: it reads intact only if the decoder left the
  // stream just after the first frame's terminator.
  gif.Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();

  TGIFImage image;
  const LoadResult r = LoadGif(image, gif.bytes);
  ASSERT_EQ(image.FrameCount(), 2);
  EXPECT_EQ(image.Frame(0)->Pixels, c.pixels);
  EXPECT_EQ(r.warnings, c.warnings);
  EXPECT_EQ(image.Frame(1)->Pixels, (Pixels{1, 2, 3, 0}));
  EXPECT_EQ(r.position, static_cast<int64_t>(gif.bytes.size()));
}

std::vector<uint8_t> NineBitCodes() {
  return PackCodes({{256, 9}, {65, 9}, {66, 9}, {67, 9}, {68, 9}, {257, 9}});
}

const DecodeCase kDecodeCases[] = {
    {"ByteExactExample", 4, 1, -1, 0, 2, {{0x8C, 0x06, 0x05}}, {1, 2, 3, 0}, {}},
    {"NoLeadingClear",
     4,
     1,
     -1,
     0,
     2,
     {PackCodes({{1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}})},
     {1, 2, 3, 0},
     {}},
    {"CodesAcrossOneByteSubBlocks",
     4,
     1,
     -1,
     0,
     8,
     Chunks(NineBitCodes(), 1),
     {65, 66, 67, 68},
     {}},
    {"CodeStraddlingTwoSubBlocks", 4, 1, -1, 0, 2, {{0x8C}, {0x06, 0x05}}, {1, 2, 3, 0}, {}},
    {"EndCodeEndingOnTheLastBit",
     4,
     1,
     -1,
     0,
     2,
     // 3 + 3 + 3 + 3 + 4 + 4 bits: the end code fills the second byte exactly.
     {PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}})},
     {1, 2, 3, 0},
     {}},
    {"DataLongerThanTheFrame",
     4,
     1,
     -1,
     0,
     2,
     {PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}}), {0x55, 0x55}},
     {1, 2, 3, 0},
     {}},
    {"EarlyEndCodeKeepsTransparentFill",
     4,
     1,
     3,
     0,
     2,
     {PackCodes({{4, 3}, {1, 3}, {5, 3}})},
     {1, 3, 3, 3},
     {}},
    {"EndCodeAfterClearIsAPixel",
     4,
     1,
     -1,
     0,
     8,
     {PackCodes({{256, 9}, {257, 9}, {2, 9}, {257, 9}})},
     {1, 2, 0, 0},
     {}},
    // The code the encoder has only just defined: the previous string and its own
    // first pixel. One-pixel rows split the string, so the stack path meets it too.
    {"CodeEqualToNextFreeEntry",
     4,
     1,
     -1,
     0,
     2,
     {PackCodes({{4, 3}, {1, 3}, {6, 3}, {0, 3}, {5, 4}})},
     {1, 1, 1, 0},
     {}},
    {"CodeEqualToNextFreeEntryAcrossRows",
     1,
     4,
     -1,
     0x40,
     2,
     {PackCodes({{4, 3}, {2, 3}, {6, 3}, {0, 3}, {5, 4}})},
     // Rows in the order 0, 2, 1, 3.
     {2, 2, 2, 0},
     {}},
    {"MinimumCodeSize1Widens",
     4,
     1,
     -1,
     0,
     1,
     {PackCodes({{2, 2}, {1, 2}, {0, 2}, {1, 3}, {0, 3}, {3, 3}})},
     {1, 0, 1, 0},
     {}},
    {"NoEndCodeAfterTheLastPixel",
     4,
     1,
     -1,
     0,
     2,
     {PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}})},
     {1, 2, 3, 0},
     {"Decoder bit buffer under-run"}},
    {"MinimumCodeSizeAbove11",
     4,
     1,
     2,
     0,
     12,
     {{0xFF, 0xFF, 0xFF}, {0x01}},
     {2, 2, 2, 2},
     {"Invalid LZW minimum code size"}},
    {"InterlacedHeight5",
     1,
     5,
     -1,
     0x40,
     3,
     {CodesAtDecoderWidths(3, {0, 1, 2, 3, 4})},
     // Rows in the order 0, 4, 2, 1, 3.
     {0, 3, 2, 4, 1},
     {}},
    {"InterlacedHeight3", 1, 3, -1, 0x40, 3, {CodesAtDecoderWidths(3, {0, 1, 2})}, {0, 2, 1}, {}},
    {"InterlacedHeight10",
     1,
     10,
     -1,
     0x40,
     4,
     {CodesAtDecoderWidths(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
     // Rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
     {0, 5, 3, 6, 2, 7, 4, 8, 1, 9},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LzwDecode, testing::ValuesIn(kDecodeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// After 4096 entries without a clear code, 12-bit codes go on without new entries.
TEST(LzwDecoder, FullTableKeepsDecodingTwelveBitCodes) {
  std::vector<int> codes(3838, 7);  // defines entries 258 .. 4095
  codes.push_back(65);
  codes.push_back(66);
  const int n = static_cast<int>(codes.size());
  GifBuilder gif;
  gif.Screen(n, 1, 256).Frame(0, 0, n, 1);
  gif.Raw({8}).SubBlocks(Chunks(CodesAtDecoderWidths(8, codes), 255)).Trailer();
  TGIFImage image;
  const LoadResult r = LoadGif(image, gif.bytes);
  ASSERT_EQ(image.FrameCount(), 1);
  const Pixels& p = image.Frame(0)->Pixels;
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[n - 3], 7);
  EXPECT_EQ(p[n - 2], 65);
  EXPECT_EQ(p[n - 1], 66);
  EXPECT_TRUE(r.warnings.empty());
}

// Data that stops without a terminator: the codes present, the spare bits of the
// last byte read as codes too, then the fill value; a sub-block size beyond the
// file's end warns and decodes what is there.
TEST(LzwDecoder, TruncatedDataDecodesAsFarAsItGoes) {
  const auto data = PackCodes({{4, 3}, {1, 3}, {2, 3}});  // 2 bytes, 7 spare bits: 0, 0
  struct {
    const char* name;
    uint8_t announced;
    Warnings warnings;
  } cases[] = {{"EndsAfterSubBlock", 2, {}}, {"SubBlockBeyondEnd", 10, {"Premature end of data"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder gif;
    gif.Screen(3, 2, 4).Gce(0x01, 0, 3).Frame(0, 0, 3, 2).Raw({2, c.announced}).Raw(data);
    TGIFImage image;
    const LoadResult r = LoadGif(image, gif.bytes);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.Frame(0)->Pixels, (Pixels{1, 2, 0, 0, 3, 3}));
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

// Table entries that refer back to themselves, directly or through a longer
// loop, fail the load instead of running past the decoder's stack.
TEST(LzwDecoder, CircularEntriesFailTheLoad) {
  const std::vector<std::vector<std::pair<int, int>>> loops = {
      {{8, 4}, {1, 4}, {11, 4}, {12, 4}, {11, 4}, {9, 4}},
      {{8, 4}, {1, 4}, {12, 4}, {11, 4}, {1, 4}, {11, 4}, {9, 4}},
  };
  for (const auto& codes : loops) {
    const std::vector<uint8_t> data = PackCodes(codes);
    GifBuilder gif;
    gif.Screen(8, 8, 8).Frame(0, 0, 8, 8).Lzw(3, data).Trailer();
    TGIFImage image;
    try {
      LoadGif(image, gif.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "Circular decoder table entry");
    }
    EXPECT_EQ(image.FrameCount(), 0);
  }
}

// A frame read on its own that fails part way keeps the pixels decoded before
// the failure and the fill value after them, whichever way it was decoded.
TEST(LzwDecoder, FrameFailingPartWayKeepsItsPixelsAndTheFill) {
  for (const uint8_t packed : {0x00, 0x40}) {
    GifBuilder gif;
    gif.Screen(8, 8, 8).Gce(0x01, 0, 5).Frame(0, 0, 8, 8, packed);
    gif.Lzw(3, PackCodes({{8, 4}, {1, 4}, {11, 4}, {12, 4}, {11, 4}, {9, 4}})).Trailer();
    TGIFImage image;
    TGIFSubImage frame(&image);
    TMemoryStream stream(gif.bytes);
    stream.SetPosition(6 + 7 + 8 * 3);  // past the header, screen and colour table
    EXPECT_THROW(frame.LoadFromStream(stream), GIFException);
    Pixels want(64, 5);
    for (int i : {0, 1, 2, 5}) want[i] = 1;
    want[3] = want[4] = 0;
    // The first row of an interlaced frame is row 0 as well.
    EXPECT_EQ(frame.Pixels, want) << int(packed);
  }
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// The plain stack decoder, one pixel at a time: the meaning of every code stream,
// damaged ones included, against which the decoder's quicker paths are checked.
// Empty when a table entry leads round in a circle.
std::optional<Pixels> ReferenceDecode(int minCodeSize, const std::vector<uint8_t>& data,
                                      int64_t count, uint8_t fill) {
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<int> prefix(4096, 0), suffix(4096, 0), stack;
  size_t bit = 0;
  int width = minCodeSize + 1, limit = 2 * clear, next = clear + 2, first = 0, old = 0;
  bool fresh = true;
  auto fetch = [&]() -> int {
    if (fresh) {
      fresh = false;
      return clear;
    }
    if (bit + width > data.size() * 8) return -1;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    return code;
  };
  Pixels out;
  while (int64_t(out.size()) < count) {
    int code = fetch();
    if (code < 0 || code == end) break;
    if (code == clear) {
      std::fill(prefix.begin(), prefix.end(), 0);
      for (int i = 0; i < 4096; ++i) suffix[i] = i < clear ? i : 0;
      width = minCodeSize + 1, limit = 2 * clear, next = clear + 2;
      do code = fetch();
      while (code == clear);
      if (code < 0) break;
      first = old = code;
      out.push_back(static_cast<uint8_t>(code));
      continue;
    }
    const int incoming = code;
    if (code >= next) {
      stack.push_back(first);
      code = old;
    }
    while (code >= clear) {
      stack.push_back(suffix[code]);
      if (prefix[code] == code || stack.size() >= 8192) return std::nullopt;
      code = prefix[code];
    }
    first = suffix[code];
    stack.push_back(first);
    if (next < 4096) {
      prefix[next] = old;
      suffix[next] = first;
      if (++next >= limit && limit < 4096) limit *= 2, ++width;
    }
    old = incoming;
    while (!stack.empty() && int64_t(out.size()) < count) {
      out.push_back(static_cast<uint8_t>(stack.back()));
      stack.pop_back();
    }
  }
  out.resize(static_cast<size_t>(count), fill);
  return out;
}

// Random code streams, sound and damaged, at the widths a decoder reads them:
// mostly known entries, some equal to the next free one, now and then a code
// beyond it, a clear (clears in 1000 codes) or an end.
std::vector<uint8_t> RandomCodes(std::mt19937& rng, int minCodeSize, int codes, int damage,
                                 int clears) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1, limit = 2 * clear, next = clear + 2;
  bool firstAfterClear = true;
  std::vector<std::pair<int, int>> packed = {{clear, width}};
  for (int i = 0; i < codes; ++i) {
    const int roll = int(rng() % 1000);
    int code;
    if (roll < damage) {
      code = int(rng() % (1u << width));  // anything, beyond the table included
    } else if (roll < damage + clears) {
      code = clear;
    } else if (roll < damage + clears + 55 && !firstAfterClear) {
      code = next < 4096 ? next : int(rng() % clear);
    } else if (firstAfterClear || roll % 3 == 0) {
      code = int(rng() % clear);
    } else {
      code = clear + 2 + int(rng() % (next - clear - 2 + 1));
      if (code >= next) code = int(rng() % clear);
    }
    packed.emplace_back(code, width);
    if (code == clear) {
      width = minCodeSize + 1, limit = 2 * clear, next = clear + 2;
      firstAfterClear = true;
      continue;
    }
    if (!firstAfterClear && next < 4096 && ++next >= limit && limit < 4096) limit *= 2, ++width;
    firstAfterClear = false;
  }
  return PackCodes(packed);
}

TEST(LzwDecoder, AgreesWithThePlainStackDecoderOnRandomStreams) {
  std::mt19937 rng(7);
  int circular = 0;
  for (int round = 0; round < 600; ++round) {
    const int minCodeSize = 2 + int(rng() % 7);
    // Every fifth stream has no clears, a larger frame and more codes: the table
    // fills and strings grow long.
    const bool long_ = round % 5 == 4;
    const int width = 1 + int(rng() % (long_ ? 400 : 90)), height = 1 + int(rng() % 40);
    const bool interlaced = rng() % 4 == 0;
    const int damage = round % 3 == 0 ? 0 : int(rng() % 40);
    const int codes = long_ ? 4000 + int(rng() % 4000) : 50 + int(rng() % 3000);
    const auto data =
        RandomCodes(rng, minCodeSize, codes, long_ ? damage / 8 : damage, long_ ? 0 : 5);
    // Pixels the data does not reach take the transparent index when there is one.
    const int transparent = rng() % 2 == 0 ? int(rng() % 256) : -1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const auto expected = ReferenceDecode(minCodeSize, data, int64_t(width) * height,
                                          static_cast<uint8_t>(std::max(transparent, 0)));
    GifBuilder gif;
    gif.Screen(width, height, 256);
    if (transparent >= 0) gif.Gce(0x01, 0, static_cast<uint8_t>(transparent));
    gif.Frame(0, 0, width, height, interlaced ? 0x40 : 0);
    gif.Lzw(static_cast<uint8_t>(minCodeSize), data).Trailer();
    TGIFImage image;
    try {
      LoadGif(image, gif.bytes);
    } catch (const GIFException& e) {
      EXPECT_FALSE(expected.has_value()) << e.what();
      ++circular;
      continue;
    }
    ASSERT_TRUE(expected.has_value());
    {
      // Behind a first frame, a load for converting only reads these codes: it
      // must say and fail exactly as a load that keeps them.
      GifBuilder two;
      two.Screen(width, height, 256).Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
      two.Frame(0, 0, width, height, interlaced ? 0x40 : 0);
      two.Lzw(static_cast<uint8_t>(minCodeSize), data).Trailer();
      auto outcome = [&two](TGIFLoadScope scope) {
        TGIFImage doc;
        doc.SetLoadScope(scope);
        std::vector<std::string> said;
        doc.SetWarningHandler(
            [&said](const TPersistent*, int, const std::string& m) { said.push_back(m); });
        TMemoryStream stream(two.bytes);
        try {
          doc.LoadFromStream(stream);
        } catch (const EInvalidGraphic& e) {
          said.push_back(e.what());
        }
        said.push_back(std::to_string(doc.FrameCount()));
        return said;
      };
      ASSERT_EQ(outcome(TGIFLoadScope::FirstFrame), outcome(TGIFLoadScope::AllFrames));
    }
    Pixels want = *expected;
    if (interlaced) {
      // The reference gives rows in the order they arrive.
      std::vector<int> order;
      for (int pass : {0, 1, 2, 3}) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < height; y += step[pass]) order.push_back(y);
      }
      for (int i = 0; i < height; ++i)
        std::copy_n(expected->begin() + int64_t(i) * width, width,
                    want.begin() + int64_t(order[i]) * width);
    }
    ASSERT_EQ(image.Frame(0)->Pixels, want);
  }
  EXPECT_GT(circular, 0) << "no stream reached a circular entry";
}

}  // namespace
}  // namespace tw::test
