// The LZW decoder and compressor on their own: sub-blocks in, bands of rows out,
// and pixels in pieces of any size to sub-blocks, with no frame or stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "gif/LzwCompressor.h"
#include "gif/LzwDecoder.h"

namespace tw {
namespace {

// Bands of a fixed size handed on as they fill: nothing is kept to copy from,
// and each band's buffer is spoilt before it is given, so a decoder that read
// back its own output would show it.
class THandedOnBands final : public TLzwRowSink {
 public:
  THandedOnBands(size_t total, size_t bandSize) : band_(bandSize), total_(total) {}
  std::span<uint8_t> NextBand() override {
    HandOver();
    if (pixels_.size() >= total_) return {};
    std::fill(band_.begin(), band_.end(), 0xCD);
    size_ = std::min(band_.size(), total_ - pixels_.size());
    ++bands_;
    return {band_.data(), size_};
  }
  void HandOver() {
    pixels_.insert(pixels_.end(), band_.begin(),
                   band_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ = 0;
  }
  std::vector<uint8_t> pixels_;
  int bands_ = 0;

 private:
  std::vector<uint8_t> band_;
  size_t total_, size_ = 0;
};

// One band over memory that keeps what was written, as a frame's pixels are.
class TKeptFrame final : public TLzwRowSink {
 public:
  explicit TKeptFrame(size_t size) : pixels_(size, 0xCD) {}
  std::span<uint8_t> NextBand() override {
    if (given_) return {};
    given_ = true;
    return pixels_;
  }
  std::span<const uint8_t> Kept() const override { return pixels_; }
  std::vector<uint8_t> pixels_;

 private:
  bool given_ = false;
};

class TCollectedSubBlocks final : public TSubBlockSink {
 public:
  void Put(std::span<const uint8_t> sizeAndData) override {
    bytes.insert(bytes.end(), sizeAndData.begin(), sizeAndData.end());
  }
  std::vector<uint8_t> bytes;
};

// Min code size 2; clear, 1, 2, 3 (3 bits), 0, end (4 bits); the terminator.
const std::vector<uint8_t> kFourPixels = {0x03, 0x8C, 0x06, 0x05, 0x00};

TEST(LzwCore, DecodesIntoBandsAndTakesTheEndCodeAfterTheLastOne) {
  for (size_t bandSize : {1u, 3u, 4u}) {
    TMemorySubBlocks source(kFourPixels);
    THandedOnBands bands(4, bandSize);
    const auto decoder = std::make_unique<TLzwDecoder>(2);
    const TLzwOutcome outcome = decoder->Decode(source, bands);
    EXPECT_EQ(bands.pixels_, (std::vector<uint8_t>{1, 2, 3, 0})) << bandSize;
    EXPECT_EQ(outcome.pixels, 4);
    EXPECT_FALSE(outcome.ended);
    EXPECT_FALSE(outcome.underrun);
    // The end code was read; the terminator is the caller's to skip.
    EXPECT_EQ(source.Position(), 4u);
    EXPECT_FALSE(decoder->TerminatorSeen());
  }
}

TEST(LzwCore, OutcomeSaysWhereTheDataEndedAndWhatWasNoticed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int64_t pixels;
    bool underrun;
    size_t unwritten;
  };
  const Case cases[] = {
      // Clear, 1, 2, 3, 0 end on a byte boundary; the terminator comes where a
      // fifth pixel is wanted.
      {"TerminatorThenMoreWanted", {0x02, 0x8C, 0x06, 0x00}, 4, true, 2},
      // Clear, 1 and two spare bits, too few for a code.
      {"NoTerminator", {0x01, 0x8C}, 1, false, 5},
      {"TruncatedSubBlock", {0x09, 0x8C}, 1, false, 5},
      // Clear, 1, end.
      {"EndCodeEarly", {0x02, 0x4C, 0x01, 0x00}, 1, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemorySubBlocks source(c.data);
    TKeptFrame frame(6);
    const auto decoder = std::make_unique<TLzwDecoder>(2);
    const TLzwOutcome outcome = decoder->Decode(source, frame);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.pixels, c.pixels);
    EXPECT_EQ(outcome.underrun, c.underrun);
    EXPECT_EQ(decoder->Unwritten().size(), c.unwritten);
    EXPECT_EQ(decoder->Unwritten().data(), frame.pixels_.data() + (6 - c.unwritten));
  }
}

// Above a code size of 8 a root code stands for its lowest 8 bits, also inside
// the strings made from it: 300 is 44 and 302 is 46, whether a string is written
// whole or pixel by pixel across bands.
TEST(LzwCore, RootCodesAboveEightBitsGiveTheirLowByte) {
  // Code size 9: 300, 302, 514 (300 then 46), end, in 10-bit codes.
  const std::vector<uint8_t> data = {0x05, 0x2C, 0xB9, 0x24, 0x60, 0x80, 0x00};
  const std::vector<uint8_t> want = {44, 46, 44, 46};
  for (size_t bandSize : {0u, 1u}) {
    TMemorySubBlocks source(data);
    TKeptFrame frame(4);
    THandedOnBands bands(4, bandSize);
    TLzwRowSink& sink = bandSize == 0 ? static_cast<TLzwRowSink&>(frame) : bands;
    const auto decoder = std::make_unique<TLzwDecoder>(9);
    EXPECT_EQ(decoder->Decode(source, sink).pixels, 4);
    EXPECT_EQ(bandSize == 0 ? frame.pixels_ : bands.pixels_, want) << bandSize;
  }
}

// What the compressor makes of pixels given in pieces of any size is what the
// decoder gives back in bands of any size, kept or handed on, and the same bytes
// as the pixels given at once.
TEST(LzwCore, RoundTripInPiecesAndBands) {
  std::mt19937 random(19);
  for (int round = 0; round < 40; ++round) {
    const int bits = 2 + round % 7;
    const size_t count = 1 + random() % 30000;
    std::vector<uint8_t> pixels(count);
    // Runs and noise, so that strings are short and long and the table refills.
    for (size_t i = 0; i < count; ++i)
      pixels[i] = (random() % 4 == 0 || i == 0) ? uint8_t(random() % (1u << bits)) : pixels[i - 1];

    TCollectedSubBlocks whole, pieces;
    {
      TLzwCompressor compressor(bits, 1 << bits);
      compressor.Append(pixels, whole);
      compressor.Finish(whole);
    }
    {
      TLzwCompressor compressor(bits, 1 << bits);
      for (size_t done = 0; done < count;) {
        const size_t n = std::min<size_t>(count - done, random() % 700);
        compressor.Append(std::span<const uint8_t>(pixels).subspan(done, n), pieces);
        done += n;
      }
      compressor.Finish(pieces);
    }
    ASSERT_EQ(pieces.bytes, whole.bytes);
    whole.bytes.push_back(0);

    TMemorySubBlocks keptSource(whole.bytes), bandSource(whole.bytes);
    TKeptFrame frame(count);
    THandedOnBands bands(count, 1 + random() % 500);
    const auto kept = std::make_unique<TLzwDecoder>(bits);
    const auto handedOn = std::make_unique<TLzwDecoder>(bits);
    EXPECT_EQ(kept->Decode(keptSource, frame).pixels, int64_t(count));
    EXPECT_EQ(handedOn->Decode(bandSource, bands).pixels, int64_t(count));
    ASSERT_EQ(frame.pixels_, pixels) << round;
    ASSERT_EQ(bands.pixels_, pixels) << round;
    // The end code was taken right after the last pixel.
    EXPECT_EQ(keptSource.Position(), whole.bytes.size() - 1);
  }
}

}  // namespace
}  // namespace tw
