// A frame's table-based image data: the sub-blocks from the stream through the
// LZW decoder into the frame's pixels.
//
// Two cases the format leaves open are closed here:
// - A minimum code size above 11 would need codes wider than 12 bits and tables
//   beyond 4096 entries. Such a frame is not decoded: it keeps its fill value,
//   the warning "Invalid LZW minimum code size" is given and the data sub-blocks
//   are skipped, so later frames still load.
// - A prefix chain that loops through several entries would never end. A string
//   longer than the stack can hold is such a loop, and fails the frame exactly
//   like a self-referencing entry: "Circular decoder table entry".
#include <algorithm>
#include <array>
#include <memory>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "gif/LzwDecoder.h"
#include "raster/Stream.h"

namespace tw {

namespace {

// The sub-blocks as the stream holds them. One that announces more bytes than
// the stream has left gives what there is, with the warning "Premature end of
// data", and ends the data.
class TStreamSubBlocks final : public TLzwSource {
 public:
  TStreamSubBlocks(TStream& stream, const TGIFSubImage& frame) : stream_(stream), frame_(frame) {}

  std::optional<std::span<const uint8_t>> NextSubBlock() override {
    if (ended_) return std::nullopt;
    const auto size = ReadOneByte(stream_);
    if (!size) {
      ended_ = true;
      return std::nullopt;
    }
    int64_t n = *size;
    TByteReader reader(stream_);
    const int64_t left = reader.Remaining();
    if (n > left) {
      frame_.ReportWarning(1, gifmsg::PrematureEnd);
      n = left;
      ended_ = true;
      if (n == 0) return std::nullopt;
    }
    const std::span<uint8_t> bytes(block_.data(), static_cast<size_t>(n));
    ReadOrPrematureEnd(stream_, bytes);
    return bytes;
  }

 private:
  TStream& stream_;
  const TGIFSubImage& frame_;
  bool ended_ = false;
  std::array<uint8_t, 255> block_{};
};

// Rows of an interlaced frame: every 8th from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
class TInterlaceRows {
 public:
  explicit TInterlaceRows(int height) : height_(height) {}
  int Row() const { return row_; }
  void Next() {
    row_ += step_;
    while (row_ >= height_) {
      if (pass_ > 0) step_ /= 2;
      ++pass_;
      row_ = step_ / 2;
    }
  }

 private:
  int height_;
  int row_ = 0, step_ = 8, pass_ = 0;
};

// The frame's pixels as the data fills them: all of them in one band, or an
// interlaced frame's rows one by one in the order of its passes.
class TFrameRows final : public TLzwRowSink {
 public:
  TFrameRows(std::span<uint8_t> pixels, int width, int height, bool interlaced)
      : pixels_(pixels), width_(width), height_(height), interlaced_(interlaced), rows_(height) {}

  std::span<uint8_t> NextBand() override {
    if (pixels_.empty() || given_ == (interlaced_ ? height_ : 1)) return {};
    if (!interlaced_) {
      ++given_;
      return pixels_;
    }
    if (given_ > 0) rows_.Next();
    ++given_;
    return pixels_.subspan(size_t(rows_.Row()) * width_, size_t(width_));
  }
  std::span<const uint8_t> Kept() const override { return pixels_; }

 private:
  std::span<uint8_t> pixels_;
  int width_, height_;
  bool interlaced_;
  TInterlaceRows rows_;
  int given_ = 0;
};

// However the decoding ends, a failure included, pixels the data did not set
// get the fill value: all of them up to the end for a frame not filled
// beforehand (toEnd), else the rest of the band where the data ended.
class TFillUnwritten {
 public:
  TFillUnwritten(std::span<uint8_t> pixels, uint8_t fill, bool toEnd)
      : pixels_(pixels), fill_(fill), toEnd_(toEnd) {}
  TFillUnwritten(const TFillUnwritten&) = delete;
  TFillUnwritten& operator=(const TFillUnwritten&) = delete;
  ~TFillUnwritten() {
    const std::span<uint8_t> rest = decoder_ ? decoder_->Unwritten() : std::span<uint8_t>{};
    if (rest.data() != nullptr)
      std::fill(rest.begin(), rest.end(), fill_);
    else if (toEnd_)
      std::fill(pixels_.begin(), pixels_.end(), fill_);
  }
  void Follow(const TLzwDecoder* decoder) { decoder_ = decoder; }

 private:
  std::span<uint8_t> pixels_;
  uint8_t fill_;
  bool toEnd_;
  const TLzwDecoder* decoder_ = nullptr;
};

}  // namespace

void TGIFSubImage::DecodeImageData(TStream& stream, bool storePixels) {
  const uint8_t fill = FillIndex();
  const bool inOrder = !IsInterlaced();
  if (storePixels && inOrder) {
    AllocateUnfilledPixels();
  } else if (storePixels) {
    AllocatePixels(fill);
  } else {
    // Checked as if stored, so both ways fail alike.
    ReleasePixels();
    CheckedPixelCount();
  }
  const std::span<uint8_t> pixels(Pixels);
  // About 90 KB of tables: kept off the stack of the calling thread. Declared
  // before the filler, which asks it how far the pixels got.
  std::unique_ptr<TLzwDecoder> decoder;
  TFillUnwritten unwritten(pixels, fill, storePixels && inOrder);
  const auto minCodeSize = ReadOneByte(stream);
  if (!minCodeSize) return;
  if (*minCodeSize > TLzwDecoder::MaxMinCodeSize) {
    ReportWarning(1, gifmsg::CodeSizeTooLarge);
    SkipSubBlocks(stream);
    return;
  }
  decoder = std::make_unique<TLzwDecoder>(*minCodeSize);
  unwritten.Follow(decoder.get());
  TStreamSubBlocks source(stream, *this);
  const int width = FrameWidth(), height = FrameHeight();
  TLzwOutcome outcome;
  if (storePixels) {
    TFrameRows rows(pixels, width, height, !inOrder);
    outcome = decoder->Decode(source, rows);
  } else {
    // Rows arrive in the same order of codes whatever the interlacing.
    outcome = decoder->Skip(source, int64_t(width) * height);
  }
  if (outcome.underrun) ReportWarning(1, gifmsg::BitBufferUnderrun);
  // An end code, data longer than the frame or a missing end code must not
  // leave the reader inside the sub-blocks.
  if (!decoder->TerminatorSeen()) SkipSubBlocks(stream);
}

}  // namespace tw
