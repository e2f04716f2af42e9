// LZW image data straight into the decoder: a frame size and band height from
// the first three bytes, then the minimum code size and sub-blocks. Each input is
// decoded three ways: into one band of kept memory (as a frame is), into bands
// handed on as they fill (a reused buffer, spoilt before each band, so nothing
// may be read back), and reading only. All three must agree on the outcome, the
// failure and the bytes taken; the two that store must agree on every pixel
// the data reached.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/LzwDecoder.h"
#include "raster/Errors.h"

namespace {

enum class Way { Kept, HandedOn, ReadOnly };

struct Outcome {
  std::string failure;
  tw::TLzwOutcome result;
  size_t taken = 0;
  std::vector<uint8_t> pixels;
};

class TKeptFrame final : public tw::TLzwRowSink {
 public:
  explicit TKeptFrame(std::vector<uint8_t>& pixels) : pixels_(pixels) {}
  std::span<uint8_t> NextBand() override {
    if (given_) return {};
    given_ = true;
    return pixels_;
  }
  std::span<const uint8_t> Kept() const override { return pixels_; }

 private:
  std::vector<uint8_t>& pixels_;
  bool given_ = false;
};

class THandedOnBands final : public tw::TLzwRowSink {
 public:
  THandedOnBands(std::vector<uint8_t>& pixels, size_t bandSize)
      : pixels_(pixels), band_(bandSize) {}
  std::span<uint8_t> NextBand() override {
    HandOver();
    if (done_ >= pixels_.size()) return {};
    std::fill(band_.begin(), band_.end(), 0xCD);
    size_ = std::min(band_.size(), pixels_.size() - done_);
    return {band_.data(), size_};
  }
  // The band in progress when decoding stopped.
  void HandOver() {
    std::copy_n(band_.begin(), size_, pixels_.begin() + static_cast<std::ptrdiff_t>(done_));
    done_ += size_;
    size_ = 0;
  }

 private:
  std::vector<uint8_t>& pixels_;
  std::vector<uint8_t> band_;
  size_t done_ = 0, size_ = 0;
};

Outcome Decode(const uint8_t* data, size_t size, Way way) {
  Outcome out;
  const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  const size_t bandRows = 1 + data[2] % 8;
  tw::TMemorySubBlocks source(std::span<const uint8_t>(data + 4, size - 4));
  const int minCodeSize = data[3];
  out.pixels.assign(size_t(width) * height, 0);
  auto decoder = std::make_unique<tw::TLzwDecoder>(minCodeSize);
  THandedOnBands bands(out.pixels, bandRows * width);
  try {
    if (way == Way::Kept) {
      TKeptFrame frame(out.pixels);
      out.result = decoder->Decode(source, frame);
    } else if (way == Way::HandedOn) {
      out.result = decoder->Decode(source, bands);
    } else {
      out.result = decoder->Skip(source, int64_t(width) * height);
    }
  } catch (const tw::Exception& e) {
    out.failure = e.what();
  }
  if (way == Way::HandedOn) bands.HandOver();
  out.taken = source.Position();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A larger code size never reaches the decoder.
  if (size < 5 || data[3] > tw::TLzwDecoder::MaxMinCodeSize) return 0;
  const Outcome kept = Decode(data, size, Way::Kept);
  const Outcome handedOn = Decode(data, size, Way::HandedOn);
  const Outcome read = Decode(data, size, Way::ReadOnly);
  for (const Outcome* other : {&handedOn, &read}) {
    if (other->failure != kept.failure || other->taken != kept.taken ||
        other->result.ended != kept.result.ended || other->result.underrun != kept.result.underrun)
      __builtin_trap();
  }
  if (kept.failure.empty()) {
    // Past the pixels written, a band's bytes are undefined.
    const auto n = static_cast<size_t>(kept.result.pixels);
    if (handedOn.result.pixels != kept.result.pixels ||
        !std::equal(kept.pixels.begin(), kept.pixels.begin() + n, handedOn.pixels.begin()))
      __builtin_trap();
  }
  return 0;
}
