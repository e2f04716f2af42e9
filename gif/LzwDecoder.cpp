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
#include <endian.h>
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
constexpr int MaxCodeWidth = 12;
constexpr int StackSize = 8192;
constexpr int MaxMinCodeSize = 11;
constexpr int NoCode = -2;
// A string is one word in the table: its length in the top 16 bits and its first
// HeadPixels pixels below, the first in the low byte. One that short is written
// from there with one 8-byte store where the room allows; a longer one is copied
// Wide bytes at a time from where it was written before.
constexpr int HeadPixels = 6;
constexpr int LengthShift = 48;
constexpr uint64_t OnePixelLonger = uint64_t{1} << LengthShift;
constexpr int Wide = 16;
// A string written nowhere it could be copied from.
constexpr uint32_t NoPlace = UINT32_MAX;

class TLzwDecoder {
 public:
  // pixels up to pixelsEnd: the frame's pixels, whose end no read may pass.
  TLzwDecoder(TGIFSubImage& frame, TStream& stream, int minCodeSize, uint8_t fill, uint8_t* pixels,
              uint8_t* pixelsEnd)
      : frame_(frame),
        stream_(stream),
        minCodeSize_(minCodeSize),
        out_(pixels),
        fill_(fill),
        pixels_(pixels),
        pixelsEnd_(pixelsEnd) {
    clear_ = 1 << minCodeSize;
    end_ = clear_ + 1;
    // No bits yet: the first fetch takes the slow way, which starts with a clear.
    codeWidth_ = minCodeSize + 1;
    for (int i = 0; i < clear_; ++i) {
      strings_[i] = OnePixelLonger | uint64_t(i);
      chain_[i] = Pack(0, i);
    }
  }

  bool TerminatorSeen() const { return terminatorSeen_; }
  // After a stop of any kind: the pixels from where writing stopped get the fill
  // value, up to the end of the frame (toEnd: for a frame not filled beforehand),
  // else as far as the last string's wide copy may have written ahead.
  void FillUnwritten(bool toEnd) {
    if (out_ == nullptr) return;
    std::fill(out_, toEnd ? pixelsEnd_ : out_ + std::min<int64_t>(partEnd_ - out_, Wide - 1),
              fill_);
  }

  // Fills count pixels at out, one string at a time; false once the data ended.
  // A string that fits is written straight into place, walking its prefix chain
  // from the last pixel back; one that does not goes through the stack, whose
  // rest starts the next call.
  bool Fill(uint8_t* out, int64_t count) { return Run<true>(out, count); }

  // Reads the codes of count pixels without storing them: the same codes,
  // warnings and failures as Fill, in time that follows the data.
  bool Skip(int64_t count) { return Run<false>(nullptr, count); }

  // The pixel after a full frame: read so that a following end code skips the
  // rest of the data, and thrown away.
  void DiscardOne() {
    if (top_ > 0)
      --top_;
    else if (NextString())
      --top_;
  }

 private:
  template <bool Store>
  bool Run(uint8_t* out, int64_t count) {
    // A string written by an earlier call may not end where this one starts.
    previous_ = NoPlace;
    if constexpr (Store) partEnd_ = out + count;
    while (count > 0) {
      out_ = out;
      if (top_ > 0) {
        const int64_t n = std::min<int64_t>(top_, count);
        if constexpr (Store)
          for (int64_t i = 0; i < n; ++i) *out++ = static_cast<uint8_t>(stack_[--top_]);
        else
          top_ -= static_cast<int>(n);
        count -= n;
        continue;
      }
      if (ended_) return Ended(out);
      int code = NoCode;
      if constexpr (Store) {
        if (sound_) code = Straight(out, count);
        if (code == NoCode) {
          if (count == 0) break;
          code = FetchCode();
        }
      } else {
        code = FetchCode();
        // Reading only: a sound string is counted by its length.
        if (sound_ && unsigned(code) <= unsigned(nextFree_) && unsigned(code - clear_) >= 2u) {
          const bool known = code < nextFree_;
          const uint64_t base = strings_[known ? code : oldCode_];
          const int length = LengthOf(base) + (known ? 0 : 1);
          if (length <= count) {
            firstCode_ = FirstOf(base);
            AddEntry();
            oldCode_ = code;
            count -= length;
            continue;
          }
        }
      }
      // Clear, end, a code beyond the table, the end of the data, a damaged table,
      // a string longer than the room left, or one met where the sub-block ends.
      previous_ = NoPlace;
      out_ = out;
      if (!Expand(code)) return Ended(out);
    }
    out_ = out;
    return true;
  }

  // The common case of a sound table, held in locals so that stores into the frame
  // do not send the state back to memory after every pixel. Stops at the first
  // code it cannot take whole (returned, for the general way), when the frame part
  // is full, or when the bits run short in the sub-block (NoCode).
  int Straight(uint8_t*& outRef, int64_t& countRef) {
    uint8_t* out = outRef;
    uint8_t* const outEnd = out + countRef;
    uint8_t* const pixels = pixels_;
    // A string's place is kept only where a wide copy from it stays inside the
    // frame: rows of an interlaced frame may lie after the one being written, up to
    // the end. A string ending at out is followed by at most Wide - 1 more bytes of
    // the copy's last block when out is no further than this.
    const uintptr_t keepLimit = uintptr_t(pixelsEnd_) - Wide;
    uint64_t acc = acc_;
    int bits = bits_, pos = blockPos_, blockEnd = blockLen_;
    int width = codeWidth_, next = nextFree_;
    int old = oldCode_;
    uint32_t previous = previous_;
    int left = NoCode;
    // The previous string: the new entry's, one pixel longer.
    uint64_t oldString = strings_[old];
    while (out < outEnd) {
      // Topped up before every code while the sub-block has 8 bytes: no branch on
      // the bit count.
      if (blockEnd - pos < 8) {
        // The sub-block's last bytes one at a time, then the next sub-block.
        while (bits < width) {
          if (pos < blockEnd) {
            acc |= uint64_t(block_[pos++]) << bits;
            bits += 8;
            continue;
          }
          // At its end the data gives no more: left to the general way, which
          // asks again and reports it.
          out_ = out;
          if (!NextBlock()) break;
          pos = blockPos_;
          blockEnd = blockLen_;
        }
        if (bits < width) break;
      } else {
        TopUp(acc, bits, pos, block_.data());
      }
      const int code = TakeCode(acc, bits, width);
      if (code > next) {
        left = code;
        break;
      }
      // A code equal to the next entry stands for the previous string and its
      // own first pixel, which is the entry made now.
      const bool known = code < next;
      const uint64_t found = strings_[code];
      const uint64_t first = (known ? found : oldString) & 0xFF;
      const uint64_t made = Extended(oldString, first);
      const uint64_t string = known ? found : made;
      const int length = LengthOf(string);
      // The clear and end codes have length 0, and leave here with longer strings
      // than the room left.
      if (uint64_t(length - 1) >= uint64_t(outEnd - out)) {
        left = code;
        break;
      }
      if (length <= HeadPixels) {
        if (outEnd - out >= 8) {
          const uint64_t bytes = htole64(string);
          std::memcpy(out, &bytes, 8);
        } else {
          for (int i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(string >> (8 * i));
        }
      } else if (const uint32_t where = where_[known ? code : old]; where != NoPlace) {
        const uint8_t* from = pixels + where;
        const int n = known ? length : length - 1;
        if (outEnd - out - n >= Wide) {
          // The source may end less than Wide bytes before out: each chunk is read
          // whole before it is written. Its bytes past the string's end are not
          // the string's, and land where later pixels go.
          for (int i = 0; i < n; i += Wide) {
            uint8_t chunk[Wide];
            std::memcpy(chunk, from + i, Wide);
            std::memcpy(out + i, chunk, Wide);
          }
        } else {
          std::memcpy(out, from, static_cast<size_t>(n));
        }
        if (!known) out[length - 1] = static_cast<uint8_t>(first);
      } else {
        uint8_t* p = out + length;
        int c = code;
        if (!known) {
          *--p = static_cast<uint8_t>(first);
          c = old;
        }
        while (c >= clear_) {
          *--p = static_cast<uint8_t>(chain_[c] >> 16);
          c = static_cast<int>(chain_[c] & 0xFFFF);
        }
        *--p = static_cast<uint8_t>(c);
      }
      // The previous string and this one's first pixel, standing where the
      // previous string was written. A full table takes it in the spare entry
      // past its end, which no code reaches.
      strings_[next] = made;
      where_[next] = uintptr_t(out) <= keepLimit ? previous : NoPlace;
      chain_[next] = Pack(old, static_cast<int>(first));
      next += next < TableSize ? 1 : 0;
      if (next >> width && width < MaxCodeWidth) ++width;
      old = code;
      oldString = string;
      previous = static_cast<uint32_t>(out - pixels);
      out += length;
    }
    countRef -= out - outRef;
    outRef = out;
    acc_ = acc;
    bits_ = bits;
    blockPos_ = pos;
    codeWidth_ = width;
    widthLimit_ = 1 << width;
    nextFree_ = next;
    oldCode_ = old;
    firstCode_ = FirstOf(oldString);
    previous_ = previous;
    return left;
  }

  // The data ended: bytes a wide copy wrote ahead of out get the fill value back.
  bool Ended(uint8_t* out) {
    out_ = out;
    FillUnwritten(false);
    return false;
  }

  // Forgets every entry made since the last clear. While the table is sound no
  // entry at or past nextFree_ is ever read, so the old ones are wiped only when
  // a damaged stream could reach them (LoseSoundness).
  void ResetTable() {
    madeTop_ = std::max(madeTop_, nextFree_);
    codeWidth_ = minCodeSize_ + 1;
    widthLimit_ = 2 * clear_;
    nextFree_ = clear_ + 2;
    top_ = 0;
    previous_ = NoPlace;
  }

  // From here on the stack walk may follow codes past nextFree_: they must read
  // as never made (prefix 0, pixel 0).
  void LoseSoundness() {
    if (madeTop_ > nextFree_) {
      std::fill(strings_.begin() + nextFree_, strings_.begin() + madeTop_, 0);
      std::fill(chain_.begin() + nextFree_, chain_.begin() + madeTop_, 0);
    }
    madeTop_ = nextFree_;
    sound_ = false;
  }

  void Push(int value) {
    if (top_ >= StackSize) RaiseGIFError(gifmsg::CircularEntry);
    stack_[top_++] = static_cast<uint16_t>(value);
  }

  bool NextString() {
    if (ended_) return false;
    return Expand(FetchCode());
  }

  // Pushes the string of code onto the stack, last pixel at the bottom; false when
  // the data has ended. Handles every code, damaged ones included.
  bool Expand(int code) {
    if (code < 0) return Stop();
    if (code == clear_) {
      ResetTable();
      do code = FetchCode();
      while (code == clear_);
      if (code < 0) return Stop();
      // The first code after a clear is a pixel as it stands, whatever it is.
      firstCode_ = oldCode_ = code;
      if (code < clear_)
        sound_ = true;
      else
        LoseSoundness();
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
      // A code beyond the next free entry makes entries that point forward, whose
      // strings change as the table fills: only the stack walk follows them.
      if (code > nextFree_) LoseSoundness();
      Push(firstCode_);
      code = oldCode_;
    }
    while (code >= clear_) {
      const uint32_t link = chain_[code];
      Push(static_cast<int>(link >> 16));
      if (static_cast<int>(link & 0xFFFF) == code) RaiseGIFError(gifmsg::CircularEntry);
      code = static_cast<int>(link & 0xFFFF);
    }
    firstCode_ = static_cast<int>(chain_[code] >> 16);
    Push(firstCode_);
    AddEntry();
    oldCode_ = incoming;
    return true;
  }

  // The entry for the previous string followed by the first pixel of this one,
  // with no place to copy it from.
  void AddEntry() {
    if (nextFree_ >= TableSize) return;
    const uint64_t old = strings_[oldCode_];
    // A string's word is only read while the table is sound, when oldCode_ is a
    // finished entry.
    strings_[nextFree_] = Extended(old, uint64_t(firstCode_));
    where_[nextFree_] = NoPlace;
    chain_[nextFree_] = Pack(oldCode_, firstCode_);
    ++nextFree_;
    if (nextFree_ >= widthLimit_ && widthLimit_ < TableSize) {
      widthLimit_ *= 2;
      ++codeWidth_;
    }
  }

  bool Stop() {
    ended_ = true;
    return false;
  }

  // Codes are packed least significant bit first across sub-blocks; a code is
  // taken once all its bits are there, reading as many sub-blocks as it takes.
  int FetchCode() {
    const int n = codeWidth_;
    if (bits_ < n) {
      if (blockLen_ - blockPos_ < 8) return FetchCodeSlowly();
      TopUp(acc_, bits_, blockPos_, block_.data());
    }
    return TakeCode(acc_, bits_, n);
  }

  // Whole bytes from block at pos, up to 63 bits in acc; at least 8 bytes must be
  // left. The bits of the next byte that come along are the same ones a later
  // refill puts there.
  static void TopUp(uint64_t& acc, int& bits, int& pos, const uint8_t* block) {
    uint64_t word;
    std::memcpy(&word, block + pos, 8);
    acc |= le64toh(word) << bits;
    const int take = (63 - bits) >> 3;
    pos += take;
    bits += take * 8;
  }

  static int TakeCode(uint64_t& acc, int& bits, int width) {
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    return code;
  }

  // Byte by byte near the end of a sub-block, across sub-blocks, and the clear
  // code every frame starts with.
  int FetchCodeSlowly() {
    if (fresh_) {
      fresh_ = false;
      return clear_;
    }
    const int n = codeWidth_;
    while (bits_ < n) {
      if (blockPos_ < blockLen_) {
        acc_ |= uint64_t(block_[blockPos_++]) << bits_;
        bits_ += 8;
      } else if (!NextBlock()) {
        if (terminatorSeen_ && bits_ == 0) frame_.ReportWarning(1, gifmsg::BitBufferUnderrun);
        return -1;
      }
    }
    return TakeCode(acc_, bits_, n);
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
    ReadOrPrematureEnd(stream_, std::span<uint8_t>(block_.data(), static_cast<size_t>(n)));
    blockPos_ = 0;
    blockLen_ = static_cast<int>(n);
    return n > 0;
  }

  TGIFSubImage& frame_;
  TStream& stream_;
  int minCodeSize_;
  int clear_ = 0, end_ = 0;
  int codeWidth_ = 0, widthLimit_ = 0, nextFree_ = 0;
  int madeTop_ = 0;  // entries from nextFree_ up to here may hold old strings
  int firstCode_ = 0, oldCode_ = 0;
  bool fresh_ = true, ended_ = false, terminatorSeen_ = false, dataEnded_ = false;
  // While every entry points back to an older one and oldCode_ is a made entry,
  // strings never change and their lengths hold: the straight path is exact.
  bool sound_ = false;
  uint64_t acc_ = 0;
  int bits_ = 0;
  std::array<uint8_t, 255> block_{};
  int blockPos_ = 0, blockLen_ = 0;
  // Two 16-bit halves in one word: a chain link's prefix code and pixel.
  static uint32_t Pack(int low, int high) { return uint32_t(low) | uint32_t(high) << 16; }
  static int LengthOf(uint64_t string) { return static_cast<int>(string >> LengthShift); }
  static int FirstOf(uint64_t string) { return static_cast<int>(string & 0xFF); }
  // The string followed by pixel.
  static uint64_t Extended(uint64_t string, uint64_t pixel) {
    const int length = LengthOf(string);
    return (string + OnePixelLonger) | (length < HeadPixels ? pixel << (8 * length) : 0);
  }
  // What the straight path reads of a string (see HeadPixels), in one word so that
  // the table the commonest codes read stays small; the clear and end codes have
  // 0, a length no string has.
  std::array<uint64_t, TableSize + 1> strings_{};
  // Where in the frame a string made by the straight path stands in full.
  std::array<uint32_t, TableSize + 1> where_{};
  // The chain the stack walk follows: prefix code | last pixel << 16.
  std::array<uint32_t, TableSize + 1> chain_{};
  // Where the last string was written in one piece, when the next one follows it.
  uint32_t previous_ = NoPlace;
  uint8_t* out_ = nullptr;  // how far the pixels are written (see FillUnwritten)
  uint8_t fill_;
  uint8_t* pixels_;
  uint8_t* pixelsEnd_;
  uint8_t* partEnd_ = nullptr;  // the end of the part Fill writes now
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

// However the decoding ends, pixels the data did not set get the fill value: all
// of them up to the end for a frame not filled beforehand (toEnd), else those a
// wide copy may have written ahead.
class TFillUnwritten {
 public:
  TFillUnwritten(uint8_t* pixels, uint8_t* pixelsEnd, uint8_t fill, bool toEnd)
      : pixels_(pixels), pixelsEnd_(pixelsEnd), fill_(fill), toEnd_(toEnd) {}
  TFillUnwritten(const TFillUnwritten&) = delete;
  TFillUnwritten& operator=(const TFillUnwritten&) = delete;
  ~TFillUnwritten() {
    if (decoder_)
      decoder_->FillUnwritten(toEnd_);
    else if (toEnd_)
      std::fill(pixels_, pixelsEnd_, fill_);
  }
  void Follow(TLzwDecoder* decoder) { decoder_ = decoder; }

 private:
  uint8_t* pixels_;
  uint8_t* pixelsEnd_;
  uint8_t fill_;
  bool toEnd_;
  TLzwDecoder* decoder_ = nullptr;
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
  uint8_t* const pixels = Pixels.data();
  uint8_t* const pixelsEnd = pixels + Pixels.size();
  // About 90 KB of tables: kept off the stack of the calling thread. Declared
  // before the filler, which asks it how far the pixels got as it goes.
  std::unique_ptr<TLzwDecoder> decoder;
  TFillUnwritten unwritten(pixels, pixelsEnd, fill, storePixels && inOrder);
  const auto minCodeSize = ReadOneByte(stream);
  if (!minCodeSize) return;
  if (*minCodeSize > MaxMinCodeSize) {
    ReportWarning(1, gifmsg::CodeSizeTooLarge);
    SkipSubBlocks(stream);
    return;
  }
  decoder = std::make_unique<TLzwDecoder>(*this, stream, *minCodeSize, fill, pixels, pixelsEnd);
  unwritten.Follow(decoder.get());
  const int width = FrameWidth(), height = FrameHeight();
  const int64_t count = int64_t(width) * height;
  bool more = count > 0;
  if (more && !storePixels) {
    // Rows arrive in the same order of codes whatever the interlacing.
    more = decoder->Skip(count);
  } else if (more && inOrder) {
    more = decoder->Fill(pixels, count);
  } else if (more) {
    TInterlaceRows rows(height);
    for (int done = 0; done < height && more; ++done) {
      more = decoder->Fill(pixels + int64_t(rows.Row()) * width, width);
      if (done + 1 < height) rows.Next();
    }
  }
  if (more) decoder->DiscardOne();
  // Data longer than the frame, or a missing end code, must not leave the reader
  // inside the sub-blocks.
  if (!decoder->TerminatorSeen()) SkipSubBlocks(stream);
}

}  // namespace tw
