// Table-based image data (LZW) into a frame's pixels.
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
#include <cstring>
#include <memory>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "raster/Stream.h"

namespace tw {

namespace {

constexpr int TableSize = 4096;
constexpr int StackSize = 8192;
constexpr int MaxMinCodeSize = 11;

// Skips data sub-blocks up to and including the terminator (or the end of data).
void SkipSubBlocks(TStream& stream) {
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    stream.Seek(*size, TSeekOrigin::Current);
  }
}

class TLzwDecoder {
 public:
  TLzwDecoder(TGIFSubImage& frame, TStream& stream, int minCodeSize)
      : frame_(frame), stream_(stream), minCodeSize_(minCodeSize) {
    clear_ = 1 << minCodeSize;
    end_ = clear_ + 1;
  }

  bool TerminatorSeen() const { return terminatorSeen_; }

  // Fills count pixels at out, one string at a time; false once the data ended.
  bool Fill(uint8_t* out, int64_t count) {
    while (count > 0) {
      if (top_ == 0 && !NextString()) return false;
      const int64_t n = std::min<int64_t>(top_, count);
      for (int64_t i = 0; i < n; ++i) *out++ = static_cast<uint8_t>(stack_[--top_]);
      count -= n;
    }
    return true;
  }

  // The pixel after a full frame: read so that a following end code skips the
  // rest of the data, and thrown away.
  void DiscardOne() {
    if (top_ > 0)
      --top_;
    else if (NextString())
      --top_;
  }

 private:
  // A clear code starts the table afresh: only the single-pixel strings remain.
  void ResetTable() {
    std::fill(prefix_.begin(), prefix_.end(), 0);
    for (int i = 0; i < TableSize; ++i) suffix_[i] = i < clear_ ? i : 0;
    codeWidth_ = minCodeSize_ + 1;
    widthLimit_ = 2 * clear_;
    nextFree_ = clear_ + 2;
    top_ = 0;
  }

  void Push(int value) {
    if (top_ >= StackSize) RaiseGIFError(gifmsg::CircularEntry);
    stack_[top_++] = static_cast<uint16_t>(value);
  }

  // Pushes the next string onto the stack, last pixel at the bottom; false when
  // the data has ended.
  bool NextString() {
    if (ended_) return false;
    int code = FetchCode();
    if (code < 0) return Stop();
    if (code == clear_) {
      ResetTable();
      do code = FetchCode();
      while (code == clear_);
      if (code < 0) return Stop();
      // The first code after a clear is a pixel as it stands, whatever it is.
      firstCode_ = oldCode_ = code;
      Push(code);
      return true;
    }
    if (code == end_) {
      if (!terminatorSeen_) {
        SkipSubBlocks(stream_);
        terminatorSeen_ = true;
      }
      return Stop();
    }
    const int incoming = code;
    if (code >= nextFree_) {
      Push(firstCode_);
      code = oldCode_;
    }
    while (code >= clear_) {
      Push(suffix_[code]);
      if (prefix_[code] == code) RaiseGIFError(gifmsg::CircularEntry);
      code = prefix_[code];
    }
    firstCode_ = suffix_[code];
    Push(firstCode_);
    if (nextFree_ < TableSize) {
      prefix_[nextFree_] = static_cast<uint16_t>(oldCode_);
      suffix_[nextFree_] = static_cast<uint16_t>(firstCode_);
      ++nextFree_;
      if (nextFree_ >= widthLimit_ && widthLimit_ < TableSize) {
        widthLimit_ *= 2;
        ++codeWidth_;
      }
    }
    oldCode_ = incoming;
    return true;
  }

  bool Stop() {
    ended_ = true;
    return false;
  }

  // Codes are packed least significant bit first across sub-blocks; a code is
  // taken once all its bits are there, reading as many sub-blocks as it takes.
  int FetchCode() {
    if (fresh_) {
      fresh_ = false;
      return clear_;
    }
    const int n = codeWidth_;
    while (bits_ < n) {
      if (blockPos_ < blockLen_) {
        acc_ |= uint32_t(block_[blockPos_++]) << bits_;
        bits_ += 8;
      } else if (!NextBlock()) {
        if (terminatorSeen_ && bits_ == 0) frame_.ReportWarning(1, gifmsg::BitBufferUnderrun);
        return -1;
      }
    }
    const int code = static_cast<int>(acc_ & ((1u << n) - 1));
    acc_ >>= n;
    bits_ -= n;
    return code;
  }

  bool NextBlock() {
    if (terminatorSeen_ || dataEnded_) return false;
    const auto size = ReadOneByte(stream_);
    if (!size) {
      dataEnded_ = true;
      return false;
    }
    if (*size == 0) {
      terminatorSeen_ = true;
      return false;
    }
    int64_t n = *size;
    TByteReader reader(stream_);
    const int64_t left = reader.Remaining();
    if (n > left) {
      frame_.ReportWarning(1, gifmsg::PrematureEnd);
      n = left;
      dataEnded_ = true;
    }
    ReadExact(stream_, std::span<uint8_t>(block_.data(), static_cast<size_t>(n)));
    blockPos_ = 0;
    blockLen_ = static_cast<int>(n);
    return n > 0;
  }

  TGIFSubImage& frame_;
  TStream& stream_;
  int minCodeSize_;
  int clear_ = 0, end_ = 0;
  int codeWidth_ = 0, widthLimit_ = 0, nextFree_ = 0;
  int firstCode_ = 0, oldCode_ = 0;
  bool fresh_ = true, ended_ = false, terminatorSeen_ = false, dataEnded_ = false;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::array<uint8_t, 255> block_{};
  int blockPos_ = 0, blockLen_ = 0;
  std::array<uint16_t, TableSize> prefix_{};
  std::array<uint16_t, TableSize> suffix_{};
  std::array<uint16_t, StackSize> stack_{};
  int top_ = 0;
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

}  // namespace

void TGIFSubImage::DecodeImageData(TStream& stream) {
  AllocatePixels();
  const uint8_t fill = FillIndex();
  std::fill(Pixels.begin(), Pixels.end(), fill);
  const auto minCodeSize = ReadOneByte(stream);
  if (!minCodeSize) return;
  if (*minCodeSize > MaxMinCodeSize) {
    ReportWarning(1, gifmsg::CodeSizeTooLarge);
    SkipSubBlocks(stream);
    return;
  }
  // About 40 KB of tables: kept off the stack of the calling thread.
  auto decoder = std::make_unique<TLzwDecoder>(*this, stream, *minCodeSize);
  const int width = FrameWidth(), height = FrameHeight();
  bool more = !Pixels.empty();
  if (more && !IsInterlaced()) {
    more = decoder->Fill(Pixels.data(), PixelBytes());
  } else if (more) {
    TInterlaceRows rows(height);
    for (int done = 0; done < height && more; ++done) {
      more = decoder->Fill(Pixels.data() + int64_t(rows.Row()) * width, width);
      if (done + 1 < height) rows.Next();
    }
  }
  if (more) decoder->DiscardOne();
  // Data longer than the frame, or a missing end code, must not leave the reader
  // inside the sub-blocks.
  if (!decoder->TerminatorSeen()) SkipSubBlocks(stream);
}

}  // namespace tw
