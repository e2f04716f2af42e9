// The LZW compressor against the plain reference loop: the same bytes for every
// kind of picture, code size and way of handing the pixels over, and the same
// sub-blocks written before a pixel outside the colour table stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gif/GIFException.h"
#include "gif/LzwCompressor.h"
#include "gif/LzwEncoder.h"
#include "gif/LzwStringTable.h"
#include "raster/Stream.h"
#include "tests/support/ReferenceLzw.h"

namespace tw {
namespace {

using Bytes = std::vector<uint8_t>;

class TCollected final : public TSubBlockSink {
 public:
  void Put(std::span<const uint8_t> sizeAndData) override {
    bytes.insert(bytes.end(), sizeAndData.begin(), sizeAndData.end());
  }
  Bytes bytes;
};

enum class Kind { Photo, Artwork, Runs, LongRuns, Random, Stripes, OneColour };

// Pixels below colors, width x height of them, rows from the top.
Bytes Picture(Kind kind, int colors, int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes pixels(size_t(width) * height);
  auto at = [&](int x, int y) -> uint8_t& { return pixels[size_t(y) * width + x]; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = 0;
      switch (kind) {
        case Kind::Photo: {
          // Shading with sensor-like noise: short strings, many clears.
          const double shade = 0.5 + 0.5 * std::sin(x * 0.03) * std::cos(y * 0.05);
          v = int(shade * colors + std::normal_distribution<double>(0, 1.5)(rng));
          break;
        }
        case Kind::Artwork: {
          // Flat areas with a few soft edges and a dithered band.
          const int area = ((x / 37) + (y / 23) * 3) % 5;
          v = area * colors / 5;
          if (area == 2 && ((x ^ y) & 1)) v += 1;
          if ((x + 2 * y) % 97 == 0) v = colors - 1;
          break;
        }
        case Kind::Runs:
        case Kind::LongRuns: {
          // Runs of random length, from 1 to a few hundred, or to a few
          // thousand: a run's strings then outgrow a table and go on after
          // the clear, and codes widen in the middle of one.
          const uint32_t odds = kind == Kind::Runs ? 64 : 1500;
          if (x == 0 && y == 0)
            v = 0;
          else {
            const uint8_t previous = x > 0 ? at(x - 1, y) : at(width - 1, y - 1);
            v = rng() % odds == 0 ? int(rng()) : previous;
          }
          break;
        }
        case Kind::Random:
          v = int(rng());
          break;
        case Kind::Stripes:
          // Two colours in runs of growing length: strings that extend a run
          // and strings that leave one, side by side.
          v = ((x + y * width) / (1 + (x + y * width) % 7)) & 1;
          break;
        case Kind::OneColour:
          v = colors / 2;
          break;
      }
      at(x, y) = static_cast<uint8_t>(((v % colors) + colors) % colors);
    }
  }
  return pixels;
}

Bytes ReferenceData(const Bytes& pixels, int minCodeSize, int colors) {
  auto result = test::ReferenceLzw(pixels, minCodeSize, colors);
  EXPECT_FALSE(result.badPixel);
  Bytes data{static_cast<uint8_t>(minCodeSize)};
  data.insert(data.end(), result.blocks.begin(), result.blocks.end());
  data.push_back(0);
  return data;
}

struct Case {
  const char* name;
  Kind kind;
  int width, height;
};

// Every bits per pixel from 1 to 8 (code sizes 2 to 8) over every kind; the
// large ones fill and clear the table many times, one colour over 9 megapixels
// fills it with runs alone.
TEST(LzwCompressor, SameBytesAsTheReferenceLoop) {
  const Case cases[] = {
      {"photo", Kind::Photo, 641, 480},
      {"artwork", Kind::Artwork, 777, 513},
      {"runs", Kind::Runs, 1001, 301},
      {"random", Kind::Random, 513, 257},
      {"long runs", Kind::LongRuns, 997, 1003},
      {"stripes", Kind::Stripes, 333, 111},
      {"width 1", Kind::Photo, 1, 5001},
      {"width 1 runs", Kind::Runs, 1, 20011},
      {"odd width", Kind::Random, 3, 7},
      {"one pixel", Kind::Random, 1, 1},
      {"two pixels", Kind::OneColour, 2, 1},
      {"one colour", Kind::OneColour, 97, 89},
      {"one colour 9 MP", Kind::OneColour, 3001, 3001},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    for (int bits = 1; bits <= 8; ++bits) {
      // A big single-colour picture says the same at every code size.
      if (c.width * c.height > 1'000'000 && bits != 8 && bits != 2) continue;
      const int colors = 1 << bits;
      const int minCodeSize = std::max(bits, 2);
      const Bytes pixels = Picture(c.kind, colors, c.width, c.height, seed++);
      TMemoryStream out;
      EncodeLZW(out, static_cast<uint8_t>(bits), c.width, c.height, pixels.data(), colors);
      ASSERT_EQ(out.CopyBytes(), ReferenceData(pixels, minCodeSize, colors))
          << c.name << ", " << bits << " bits";
    }
  }
}

// Pieces of any size, as bands of rows come from a pipeline, give the bytes of
// the pixels given at once; a colour limit below the code size's alphabet is
// only a check.
TEST(LzwCompressor, PiecesOfAnySizeGiveTheSameBytes) {
  std::mt19937 rng(23);
  const Kind kinds[] = {Kind::Photo,    Kind::Artwork, Kind::Runs,
                        Kind::LongRuns, Kind::Random,  Kind::Stripes};
  for (int round = 0; round < 36; ++round) {
    const int minCodeSize = 2 + round % 7;
    const int colors = round % 3 == 0 ? (1 << minCodeSize) * 3 / 4 : 1 << minCodeSize;
    const Bytes pixels = Picture(kinds[round % 6], colors, 1 + int(rng() % 700),
                                 1 + int(rng() % 300), uint32_t(round));
    const auto reference = test::ReferenceLzw(pixels, minCodeSize, colors);
    TCollected pieces;
    TLzwCompressor compressor(minCodeSize, colors);
    for (size_t done = 0; done < pixels.size();) {
      const size_t n = std::min<size_t>(pixels.size() - done, rng() % 3000);
      compressor.Append(std::span<const uint8_t>(pixels).subspan(done, n), pieces);
      done += n;
    }
    compressor.Finish(pieces);
    ASSERT_EQ(pieces.bytes, reference.blocks) << round;
  }
}

// A pixel outside the colour table anywhere, at the start, inside a piece, or
// past full sub-blocks: the failure, and exactly the sub-blocks the reference
// had written by then.
TEST(LzwCompressor, PixelOutsideTheTableStopsAfterTheSameSubBlocks) {
  const Bytes photo = Picture(Kind::Photo, 200, 300, 40, 5);
  for (size_t badAt : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(4000), size_t(11999)}) {
    Bytes pixels = photo;
    pixels[badAt] = 200;
    const auto reference = test::ReferenceLzw(pixels, 8, 200);
    ASSERT_TRUE(reference.badPixel);
    TCollected out;
    TLzwCompressor compressor(8, 200);
    EXPECT_THROW(
        {
          compressor.Append(std::span<const uint8_t>(pixels).first(badAt / 2), out);
          compressor.Append(std::span<const uint8_t>(pixels).subspan(badAt / 2), out);
        },
        GIFException)
        << badAt;
    EXPECT_EQ(out.bytes, reference.blocks) << badAt;
  }
}

// The same inside long runs of one pixel, which are followed many pixels at a
// time: at a run's first pixel, in its first sixteen, past them, and at the
// end of a piece.
TEST(LzwCompressor, PixelOutsideTheTableInsideARunStopsAfterTheSameSubBlocks) {
  Bytes runs;
  for (int run = 0; run < 60; ++run) runs.insert(runs.end(), 50 + run * 37, uint8_t(run % 7));
  for (size_t badAt : {size_t(50), size_t(53), size_t(66), size_t(67), size_t(300), size_t(20001),
                       runs.size() - 1}) {
    Bytes pixels = runs;
    pixels[badAt] = 9;
    const auto reference = test::ReferenceLzw(pixels, 4, 8);
    ASSERT_TRUE(reference.badPixel);
    TCollected out;
    TLzwCompressor compressor(4, 8);
    EXPECT_THROW(compressor.Append(pixels, out), GIFException) << badAt;
    EXPECT_EQ(out.bytes, reference.blocks) << badAt;
  }
}

// Strings made to pile onto the first slots of the string table, until look-ups
// there probe too far and it turns to direct cells; then long runs, random
// pixels and a run again, in the direct table and, after the clear, outside it.
TEST(LzwCompressor, PiledStringsThenRunsGiveTheReferenceBytes) {
  Bytes pixels;
  // Pixel pairs whose two-pixel string has its home slot among the first 300:
  // each pair stores that string, and the pixel between pairs one more.
  for (uint32_t first = 0; first < 256; ++first)
    for (uint32_t second = 0; second < 256; ++second)
      if (TLzwStringTable::Home(TLzwStringTable::Root(first), second) < 300) {
        pixels.push_back(uint8_t(first));
        pixels.push_back(uint8_t(second));
      }
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    pixels.insert(pixels.end(), 3000 + rng() % 3000, uint8_t(rng()));
    for (int i = 0; i < 5000; ++i) pixels.push_back(uint8_t(rng()));
  }
  const auto reference = test::ReferenceLzw(pixels, 8, 256);
  const auto piled = std::span<const uint8_t>(pixels).first(2000);
  TCollected out;
  TLzwCompressor compressor(8, 256);
  compressor.Append(piled, out);
  EXPECT_TRUE(TLzwStringTable::ForThisThread().Direct());
  compressor.Append(std::span<const uint8_t>(pixels).subspan(piled.size()), out);
  compressor.Finish(out);
  EXPECT_EQ(out.bytes, reference.blocks);
}

}  // namespace
}  // namespace tw
