#include "gif/LzwDecoder.h"

#include <endian.h>
#include <algorithm>
#include <cassert>
#include <cstring>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"

namespace tw {

namespace {

constexpr int NoCode = -2;
// A string's word (strings_): this many first pixels fit below its length, so
// one that short is written with one 8-byte store where the room allows; a
// longer one is copied Wide bytes at a time from where it was written before.
constexpr int HeadPixels = 6;
constexpr int LengthShift = 48;
constexpr uint64_t OnePixelLonger = uint64_t{1} << LengthShift;
constexpr int Wide = 16;
// A string written nowhere it could be copied from.
constexpr const uint8_t* NoPlace = nullptr;

// Two 16-bit halves in one word: a chain link's prefix code and pixel.
uint32_t Pack(int low, int high) {
  return uint32_t(low) | uint32_t(high) << 16;
}
int LengthOf(uint64_t string) {
  return static_cast<int>(string >> LengthShift);
}
int FirstOf(uint64_t string) {
  return static_cast<int>(string & 0xFF);
}
// The string followed by pixel.
uint64_t Extended(uint64_t string, uint64_t pixel) {
  const int length = LengthOf(string);
  return (string + OnePixelLonger) | (length < HeadPixels ? pixel << (8 * length) : 0);
}
int64_t RoundedUp(int64_t n) {
  return (n + Wide - 1) / Wide * Wide;
}

// Whole bytes from block at pos, up to 63 bits in acc; at least 8 bytes must be
// left. The bits of the next byte that come along are the same ones a later
// refill puts there.
void TopUp(uint64_t& acc, int& bits, int& pos, const uint8_t* block) {
  uint64_t word;
  std::memcpy(&word, block + pos, 8);
  acc |= le64toh(word) << bits;
  const int take = (63 - bits) >> 3;
  pos += take;
  bits += take * 8;
}

int TakeCode(uint64_t& acc, int& bits, int width) {
  const int code = static_cast<int>(acc & ((1u << width) - 1));
  acc >>= width;
  bits -= width;
  return code;
}

}  // namespace

std::optional<std::span<const uint8_t>> TMemorySubBlocks::NextSubBlock() {
  if (truncated_ || pos_ >= data_.size()) return std::nullopt;
  const size_t size = data_[pos_++];
  const size_t n = std::min(size, data_.size() - pos_);
  truncated_ = n < size;
  if (truncated_ && n == 0) return std::nullopt;
  const std::span<const uint8_t> block = data_.subspan(pos_, n);
  pos_ += n;
  return block;
}

TLzwDecoder::TLzwDecoder(int minCodeSize) : minCodeSize_(minCodeSize) {
  assert(minCodeSize >= 0 && minCodeSize <= MaxMinCodeSize);
  clear_ = 1 << minCodeSize;
  end_ = clear_ + 1;
  // No bits yet: the first fetch takes the slow way, which starts with a clear.
  codeWidth_ = minCodeSize + 1;
  // Above a code size of 8 a root code's pixel is its lowest 8 bits: the word
  // holds pixels of one byte each.
  for (int i = 0; i < clear_; ++i) {
    strings_[i] = OnePixelLonger | uint64_t(i & 0xFF);
    chain_[i] = Pack(0, i);
  }
}

TLzwOutcome TLzwDecoder::Decode(TLzwSource& source, TLzwRowSink& sink) {
  const std::span<const uint8_t> kept = sink.Kept();
  kept_ = kept.data();
  keptEnd_ = kept_ + kept.size();
  int64_t written = 0;
  bool more = true, any = false;
  for (std::span<uint8_t> band = sink.NextBand(); !band.empty(); band = sink.NextBand()) {
    any = true;
    assert(kept_ == nullptr || (band.data() >= kept_ && band.data() + band.size() <= keptEnd_));
    uint8_t* const start = band.data();
    more = Run<true>(source, start, static_cast<int64_t>(band.size()));
    written += out_ - start;
    if (!more) break;
  }
  if (more && any) DiscardOne(source);
  return {written, !more, underrun_};
}

TLzwOutcome TLzwDecoder::Skip(TLzwSource& source, int64_t count) {
  const bool more = count > 0 && Run<false>(source, nullptr, count);
  if (more) DiscardOne(source);
  return {0, !more, underrun_};
}

std::span<uint8_t> TLzwDecoder::Unwritten() const {
  if (out_ == nullptr) return {};
  return {out_, static_cast<size_t>(bandEnd_ - out_)};
}

// The one table update: entry next becomes the previous string followed by
// first, standing at place (Enter), and next moves on (Count).
[[gnu::always_inline]] inline void TLzwDecoder::Define(int& next, int& width, uint64_t made,
                                                       const uint8_t* place, int previous,
                                                       int first) {
  Enter(next, made, place, previous, first);
  Count(next, width);
}

[[gnu::always_inline]] inline void TLzwDecoder::Enter(int next, uint64_t made, const uint8_t* place,
                                                      int previous, int first) {
  strings_[next] = made;
  where_[next] = place;
  chain_[next] = Pack(previous, first);
}

// A full table takes each new entry in the spare entry past its end, which no
// code reaches. The width grows as next reaches 1 << width.
[[gnu::always_inline]] inline void TLzwDecoder::Count(int& next, int& width) {
  next += next < TableSize ? 1 : 0;
  if (next >> width && width < MaxCodeWidth) ++width;
}

// Fills count pixels at out, one string at a time; false once the data ended.
// A string that fits is written straight into place, walking its prefix chain
// from the last pixel back; one that does not goes through the stack, whose
// rest starts the next call. Reading only (not Store), a sound string is
// counted by its length.
template <bool Store>
bool TLzwDecoder::Run(TLzwSource& source, uint8_t* out, int64_t count) {
  // A string written by an earlier call may not end where this one starts.
  previous_ = NoPlace;
  if constexpr (Store) bandEnd_ = out + count;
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
      if (sound_) {
        code = Straight(out, count);
        out_ = out;
      }
      if (code == NoCode) {
        if (count == 0) break;
        code = FetchCode(source);
      }
    } else {
      code = FetchCode(source);
      if (sound_ && unsigned(code) <= unsigned(nextFree_) && unsigned(code - clear_) >= 2u) {
        const bool known = code < nextFree_;
        const uint64_t base = strings_[known ? code : oldCode_];
        const int length = LengthOf(base) + (known ? 0 : 1);
        if (length <= count) {
          firstCode_ = FirstOf(base);
          AddEntry(oldCode_, firstCode_);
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
    if (!Expand(source, code)) return Ended(out);
  }
  out_ = out;
  return true;
}

// A string longer than a word: copied from where it was written before, or
// written from its last pixel back along its prefix chain. Out of line, so that
// the registers it needs stay free in the loop over short strings (measured 5 %
// faster decoding, on long strings too).
void TLzwDecoder::WriteLong(int code, int old, bool known, int length, int first, uint8_t* out,
                            const uint8_t* outEnd) {
  const uint8_t* const from = where_[known ? code : old];
  const int n = known ? length : length - 1;
  // Bounded on both sides, as numbers: a place is where a string was written,
  // which is in the kept memory only when there is one.
  const uintptr_t at = uintptr_t(from), begin = uintptr_t(kept_), end = uintptr_t(keptEnd_);
  if (kept_ && at >= begin && at <= end && end - at >= uintptr_t(RoundedUp(n))) {
    CheckKeptCopy(from, n, out, outEnd, known ? code : old);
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
}

// The common case of a sound table, held in locals so that stores into the band
// do not send the state back to memory after every pixel. Stops at the first
// code it cannot take whole (returned, for the general way), when the band is
// full, or when a code goes on in the next sub-block (NoCode): the general way
// reads that one, and the few a stream has are not worth a call in this loop.
int TLzwDecoder::Straight(uint8_t*& outRef, int64_t& countRef) {
  uint8_t* out = outRef;
  uint8_t* const outEnd = out + countRef;
  // Where each string was written is noted whatever the memory: WriteLong
  // copies from there only when the copy stays inside the kept memory.
  uint64_t acc = acc_;
  int bits = bits_, pos = blockPos_;
  int width = codeWidth_, next = nextFree_;
  // The value of next at which Count does more than add one: the width grows,
  // or the table is full. One compare a code instead of Count's three
  // (measured 7 % faster decoding).
  auto growAt = [&] {
    return width < MaxCodeWidth ? std::max(next + 1, 1 << width) : TableSize + 1;
  };
  int grow = growAt();
  uint64_t mask = (1u << width) - 1;
  int old = oldCode_;
  const uint8_t* previous = previous_;
  int left = NoCode;
  // The previous string: the new entry's, one pixel longer.
  uint64_t oldString = strings_[old];
  while (out < outEnd) {
    // Topped up only when the bits run short: a branch the processor mostly
    // guesses costs less than a top-up before every code (measured 15 %).
    if (bits < width) {
      if (BlockEnd - pos >= 8) {
        TopUp(acc, bits, pos, block_.data());
      } else {
        // The sub-block's last bytes one at a time; a code that goes on in
        // the next sub-block is left to the general way.
        while (bits < width && pos < BlockEnd) {
          acc |= uint64_t(block_[pos++]) << bits;
          bits += 8;
        }
        if (bits < width) break;
      }
    }
    const int code = static_cast<int>(acc & mask);
    acc >>= width;
    bits -= width;
    uint64_t string;
    if (code < next) [[likely]] {
      string = strings_[code];
    } else if (code == next) {
      // The previous string and its own first pixel: the entry made now.
      string = Extended(oldString, oldString & 0xFF);
    } else {
      left = code;
      break;
    }
    const uint64_t first = string & 0xFF;
    const uint64_t made = Extended(oldString, first);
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
    } else {
      WriteLong(code, old, code < next, length, static_cast<int>(first), out, outEnd);
    }
    // The previous string and this one's first pixel, standing where the
    // previous string was written.
    Enter(next, made, previous, old, static_cast<int>(first));
    if (next + 1 != grow) [[likely]] {
      ++next;
    } else {
      Count(next, width);
      grow = growAt();
      mask = (1u << width) - 1;
    }
    old = code;
    oldString = string;
    previous = out;
    out += length;
  }
  countRef -= out - outRef;
  outRef = out;
  acc_ = acc;
  bits_ = bits;
  blockPos_ = pos;
  codeWidth_ = width;
  nextFree_ = next;
  oldCode_ = old;
  firstCode_ = FirstOf(oldString);
  previous_ = previous;
  CheckInvariants();
  return left;
}

// The data ended: the band is written up to out.
bool TLzwDecoder::Ended(uint8_t* out) {
  out_ = out;
  return false;
}

// Forgets every entry made since the last clear. While the table is sound no
// entry at or past nextFree_ is ever read, so the old ones are wiped only when
// a damaged stream could reach them (LoseSoundness).
void TLzwDecoder::ResetTable() {
  madeTop_ = std::max(madeTop_, nextFree_);
  codeWidth_ = minCodeSize_ + 1;
  nextFree_ = clear_ + 2;
  top_ = 0;
  previous_ = NoPlace;
}

// From here on the stack walk may follow codes past nextFree_: they must read
// as never made (prefix 0, pixel 0).
void TLzwDecoder::LoseSoundness() {
  if (madeTop_ > nextFree_) {
    std::fill(strings_.begin() + nextFree_, strings_.begin() + madeTop_, 0);
    std::fill(chain_.begin() + nextFree_, chain_.begin() + madeTop_, 0);
  }
  madeTop_ = nextFree_;
  sound_ = false;
}

void TLzwDecoder::Push(int value) {
  // Without a loop a string has at most 4097 pixels: a longer one is a chain
  // that loops through several entries, failed like one that loops at once.
  if (top_ >= StackSize) RaiseGIFError(gifmsg::CircularEntry);
  stack_[top_++] = static_cast<uint16_t>(value);
}

// The pixel after a full frame: read so that a following end code is taken,
// and thrown away.
void TLzwDecoder::DiscardOne(TLzwSource& source) {
  if (top_ > 0)
    --top_;
  else if (!ended_ && Expand(source, FetchCode(source)))
    --top_;
}

// Pushes the string of code onto the stack, last pixel at the bottom; false when
// the data has ended. Handles every code, damaged ones included.
bool TLzwDecoder::Expand(TLzwSource& source, int code) {
  if (code < 0) return Stop();
  if (code == clear_) {
    ResetTable();
    do code = FetchCode(source);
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
  // The end code ends the data; the caller skips what follows it.
  if (code == end_) return Stop();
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
  AddEntry(oldCode_, firstCode_);
  oldCode_ = incoming;
  CheckInvariants();
  return true;
}

// The entry for the previous string followed by the first pixel of this one,
// with no place to copy it from. A string's word is only read while the table
// is sound, when previous is a finished entry.
void TLzwDecoder::AddEntry(int previous, int first) {
  if (nextFree_ >= TableSize) return;
  Define(nextFree_, codeWidth_, Extended(strings_[previous], uint64_t(first & 0xFF)), NoPlace,
         previous, first);
}

bool TLzwDecoder::Stop() {
  ended_ = true;
  return false;
}

// Codes are packed least significant bit first across sub-blocks; a code is
// taken once all its bits are there, reading as many sub-blocks as it takes.
int TLzwDecoder::FetchCode(TLzwSource& source) {
  const int n = codeWidth_;
  if (bits_ < n) {
    if (BlockEnd - blockPos_ < 8) return FetchCodeSlowly(source);
    TopUp(acc_, bits_, blockPos_, block_.data());
  }
  return TakeCode(acc_, bits_, n);
}

// Byte by byte near the end of a sub-block, across sub-blocks, and the clear
// code every frame starts with.
int TLzwDecoder::FetchCodeSlowly(TLzwSource& source) {
  if (fresh_) {
    fresh_ = false;
    return clear_;
  }
  const int n = codeWidth_;
  while (bits_ < n) {
    if (blockPos_ < BlockEnd) {
      acc_ |= uint64_t(block_[blockPos_++]) << bits_;
      bits_ += 8;
    } else if (!NextBlock(source)) {
      if (terminatorSeen_ && bits_ == 0) underrun_ = true;
      return -1;
    }
  }
  return TakeCode(acc_, bits_, n);
}

bool TLzwDecoder::NextBlock(TLzwSource& source) {
  if (terminatorSeen_ || dataEnded_) return false;
  const auto block = source.NextSubBlock();
  if (!block) {
    dataEnded_ = true;
    return false;
  }
  if (block->empty()) {
    terminatorSeen_ = true;
    return false;
  }
  assert(block->size() <= block_.size());
  blockPos_ = BlockEnd - static_cast<int>(block->size());
  std::memcpy(block_.data() + blockPos_, block->data(), block->size());
  return true;
}

// The four facts a copy from a kept place rests on.
void TLzwDecoder::CheckKeptCopy([[maybe_unused]] const uint8_t* from, [[maybe_unused]] int n,
                                [[maybe_unused]] const uint8_t* out,
                                [[maybe_unused]] const uint8_t* bandEnd,
                                [[maybe_unused]] int code) const {
#ifndef NDEBUG
  const int64_t span = std::min<int64_t>(RoundedUp(n), bandEnd - out - n >= Wide ? n + Wide : n);
  // 1. It reads only kept memory, whole blocks included.
  assert(from >= kept_ && from + RoundedUp(n) <= keptEnd_);
  // 2. It writes only the current band.
  assert(out + span <= bandEnd);
  // 3. The string's bytes are not among those it writes before reading them.
  assert(from + n <= out || from >= out + span);
  // 4. They still are the string: what the chain walk gives, last pixel first.
  int c = code;
  for (int i = n - 1; i >= 0; --i) {
    const int pixel = c >= clear_ ? static_cast<int>(chain_[c] >> 16) : c;
    assert(from[i] == pixel);
    c = c >= clear_ ? static_cast<int>(chain_[c] & 0xFFFF) : c;
  }
#endif
}

void TLzwDecoder::CheckInvariants() const {
  assert(bits_ >= 0 && bits_ < 64);
  assert(blockPos_ >= 0 && blockPos_ <= BlockEnd);
  assert(codeWidth_ >= minCodeSize_ + 1 && codeWidth_ <= MaxCodeWidth);
  assert(nextFree_ >= clear_ + 2 && nextFree_ <= TableSize);
  // Below 12 bits the width grows once nextFree_ reaches 1 << codeWidth_; the
  // first entries of a code size below 2 start past it.
  assert(nextFree_ < (2 << codeWidth_));
  assert(top_ >= 0 && top_ <= StackSize);
}

}  // namespace tw
