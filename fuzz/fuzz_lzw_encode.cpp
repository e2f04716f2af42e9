// The LZW compressor against the plain reference loop: pixels from the input
// (as they are, or as runs of a value and a length), handed over in pieces.
// The bytes must be the reference's, a pixel outside the colour table must stop
// both after the same sub-blocks, and what was written must decode back.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gif/GIFException.h"
#include "gif/LzwCompressor.h"
#include "gif/LzwDecoder.h"
#include "tests/support/ReferenceLzw.h"

namespace {

class TCollected final : public tw::TSubBlockSink {
 public:
  void Put(std::span<const uint8_t> sizeAndData) override {
    bytes.insert(bytes.end(), sizeAndData.begin(), sizeAndData.end());
  }
  std::vector<uint8_t> bytes;
};

class TKeptFrame final : public tw::TLzwRowSink {
 public:
  explicit TKeptFrame(size_t size) : pixels(size) {}
  std::span<uint8_t> NextBand() override {
    if (given_) return {};
    given_ = true;
    return pixels;
  }
  std::span<const uint8_t> Kept() const override { return pixels; }
  std::vector<uint8_t> pixels;

 private:
  bool given_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int minCodeSize = 2 + data[0] % 7;
  const int alphabet = 1 << minCodeSize;
  // Mostly the whole alphabet; now and then a smaller table, so pixels fail.
  const int colorLimit = data[1] < 224 ? alphabet : 1 + data[1] % alphabet;
  const size_t piece = 1 + data[2] * 37u;
  const bool runs = data[3] & 1;
  std::vector<uint8_t> pixels;
  // A quarter megapixel at most keeps runs quick; tables fill and clear in less.
  for (size_t i = 4; i < size && pixels.size() < (size_t{1} << 18); i += runs ? 2 : 1) {
    const auto value = static_cast<uint8_t>(data[i] % alphabet);
    // Runs up to 4096 long let a short input fill the table many times.
    const size_t count = runs && i + 1 < size ? 1 + data[i + 1] * 16u : 1;
    pixels.insert(pixels.end(), count, value);
  }

  const auto reference = tw::test::ReferenceLzw(pixels, minCodeSize, colorLimit);
  TCollected out;
  bool failed = false;
  try {
    tw::TLzwCompressor compressor(minCodeSize, colorLimit);
    for (size_t done = 0; done < pixels.size(); done += piece) {
      const size_t n = std::min(piece, pixels.size() - done);
      compressor.Append(std::span<const uint8_t>(pixels).subspan(done, n), out);
    }
    compressor.Finish(out);
  } catch (const tw::GIFException&) {
    failed = true;
  }
  if (failed != reference.badPixel || out.bytes != reference.blocks) __builtin_trap();
  if (failed) return 0;

  out.bytes.push_back(0);
  tw::TMemorySubBlocks source(out.bytes);
  TKeptFrame frame(pixels.size());
  const auto decoder = std::make_unique<tw::TLzwDecoder>(minCodeSize);
  const tw::TLzwOutcome outcome = decoder->Decode(source, frame);
  if (outcome.pixels != static_cast<int64_t>(pixels.size()) || frame.pixels != pixels)
    __builtin_trap();
  return 0;
}
