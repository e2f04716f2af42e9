#include "gif/LzwCompressor.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/LzwStringTable.h"

namespace tw {

namespace {

// The first pixel not below limit, or end. Looks at blocks of 64 a maximum at
// a time, which compilers turn into vector code, and only then byte by byte.
const uint8_t* FirstOutside(const uint8_t* p, const uint8_t* end, int limit) {
  if (limit > 255) return end;
  constexpr size_t Block = 64;
  while (static_cast<size_t>(end - p) >= Block) {
    uint8_t most = 0;
    for (size_t i = 0; i < Block; ++i) most = std::max(most, p[i]);
    if (most >= limit) break;
    p += Block;
  }
  return std::find_if(p, end, [limit](uint8_t v) { return v >= limit; });
}

uint64_t Load64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first byte from p on that is not value, or end.
const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, uint8_t value) {
  const uint64_t pattern = 0x0101010101010101u * value;
  for (; end - p >= 8; p += 8) {
    uint64_t differs = Load64(p) ^ pattern;
    if (differs != 0) {
      if constexpr (std::endian::native == std::endian::big) differs = __builtin_bswap64(differs);
      return p + std::countr_zero(differs) / 8;
    }
  }
  while (p != end && *p == value) ++p;
  return p;
}

void StoreLittleEndian(uint8_t* to, uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(to, &value, sizeof value);
}

// Follows strings found at their home slot from current, eight pixels to a
// round: the branch per pixel that the processor guesses, and each slot is
// computed from the last one and the pixel alone, so look-ups overlap. Stops
// past the first pixel whose string is not at its home slot, with that pixel,
// its home and the check word found there; returns nullptr at end. current
// comes back with bits above the mask: the caller masks it. While p is before
// fourLeft, four pixels at least are left.
__attribute__((always_inline)) inline const uint8_t* FollowHomes(
    const TLzwStringTable& table, const uint8_t* p, const uint8_t* end, const uint8_t* fourLeft,
    uint32_t& current, uint32_t& pixel, uint32_t& home, uint32_t& check) {
  // current runs unmasked: the mask is needed for the address only, and
  // leaving it out of the chain from one slot to the next saves a cycle a pixel.
  auto step = [&](size_t i) __attribute__((always_inline)) {
    pixel = p[i];
    const uint32_t spread = current * TLzwStringTable::Spread + table.MixOf(pixel);
    home = spread & TLzwStringTable::Mask;
    check = table.CheckAt(home);
    if (check != pixel) return false;
    current = spread;
    return true;
  };
  // Eight to a round: eight places where the walk can stop give the
  // processor's guesses more to go by than four (measured 1 to 2 % faster).
  while (p < fourLeft) {
    if (!step(0)) return p + 1;
    if (!step(1)) return p + 2;
    if (!step(2)) return p + 3;
    if (!step(3)) return p + 4;
    p += 4;
    if (p >= fourLeft) break;
    if (!step(0)) return p + 1;
    if (!step(1)) return p + 2;
    if (!step(2)) return p + 3;
    if (!step(3)) return p + 4;
    p += 4;
  }
  for (; p != end; ++p)
    if (!step(0)) return p + 1;
  return nullptr;
}

}  // namespace

TLzwCompressor::TLzwCompressor(int minCodeSize, int colorLimit)
    : colorLimit_(colorLimit),
      initialCodeWidth_(minCodeSize + 1),
      clearCode_(1 << minCodeSize),
      endCode_(clearCode_ + 1),
      firstFreeCode_(clearCode_ + 2),
      codeWidth_(initialCodeWidth_),
      codeLimit_((1 << initialCodeWidth_) - 1),
      table_(TLzwStringTable::ForThisThread()) {
  assert(minCodeSize >= 2 && minCodeSize <= 8);
  // A pixel at or past the clear code would not be a pixel to a decoder.
  assert(colorLimit <= clearCode_);
}

void TLzwCompressor::Append(std::span<const uint8_t> pixels, TSubBlockSink& out) {
  const uint8_t* p = pixels.data();
  const uint8_t* const end = p + pixels.size();
  if (p == end) return;
  // Everything before a pixel outside the colour table is encoded first, so
  // the sink has had the same full sub-blocks as a pixel-by-pixel check gives.
  const uint8_t* const bad = FirstOutside(p, end, colorLimit_);
  if (currentSlot_ < 0) {
    StartTable(out);
    if (p != bad) currentSlot_ = static_cast<int>(table_.Root(*p++));
  }
  Encode(p, bad, out);
  if (bad != end) RaiseGIFError(gifmsg::ColorNotInTable);
  assert(nextCode_ >= firstFreeCode_ && nextCode_ <= LastCode + 1);
  assert(bitCount_ < 8 && (accumulator_ >> bitCount_) == 0);
}

// The hot loop. While look-ups hit their home slot only the walk above runs; a
// new string, about one pixel in seven on photos, is the guess that fails. The
// state lives in locals: the byte stores into block_ could alias every member,
// which would otherwise be reloaded after each one.
void TLzwCompressor::Encode(const uint8_t* p, const uint8_t* const end, TSubBlockSink& out) {
  if (p == end) return;
  TLzwStringTable& table = table_;
  uint32_t current = static_cast<uint32_t>(currentSlot_);
  uint32_t next = static_cast<uint32_t>(nextCode_);
  uint32_t limit = static_cast<uint32_t>(codeLimit_);
  int width = codeWidth_;
  uint64_t accumulator = accumulator_;
  int bitCount = bitCount_;
  uint8_t* const block = block_.data();
  uint8_t* put = block + fill_;
  runEnd_ = p;
  // Before fourLeft four pixels at least are left, before runFrom more than
  // sixteen, which the test for a run reads.
  const uint8_t* const fourLeft = end - std::min<size_t>(3, static_cast<size_t>(end - p));
  const uint8_t* const runFrom = end - std::min<size_t>(16, static_cast<size_t>(end - p));

  // Packs one code; whole bytes go out in one 8-byte store, the sub-block is
  // handed over once it holds 255 data bytes.
  auto emit = [&](uint32_t code) __attribute__((always_inline)) {
    accumulator |= static_cast<uint64_t>(code) << bitCount;
    bitCount += width;
    StoreLittleEndian(put, accumulator);
    put += bitCount >> 3;
    accumulator >>= bitCount & ~7;
    bitCount &= 7;
    if (put >= block + 256) [[unlikely]] {
      block[0] = 255;
      out.Put(std::span<const uint8_t>(block, 256));
      const size_t over = static_cast<size_t>(put - (block + 256));
      std::memmove(block + 1, block + 256, over);
      put = block + 1 + over;
    }
  };

  // A new string: the current code goes out, store keeps the string, the
  // pixel starts the next string. False when the table was full and cleared
  // instead. Written out on both paths, so that the slot of a string that
  // lost its home is no register on the common one.
  auto addString = [&](uint32_t pixel, auto store) __attribute__((always_inline)) {
    emit(table.Code(current));
    if (next > limit) [[unlikely]] {
      if (width < MaxCodeWidth) {
        ++width;
        limit = width == MaxCodeWidth ? LastCode : (1u << width) - 1;
      } else {
        // The table is full: the clear code at 12 bits, the string not stored.
        emit(static_cast<uint32_t>(clearCode_));
        table.Reset(initialCodeWidth_ - 1);
        next = static_cast<uint32_t>(firstFreeCode_);
        width = initialCodeWidth_;
        limit = (1u << width) - 1;
        current = TLzwStringTable::Root(pixel);
        return false;
      }
    }
    store();
    ++next;
    current = TLzwStringTable::Root(pixel);
    return true;
  };

  for (;;) {
    uint32_t pixel, home, check;
    p = FollowHomes(table, p, end, fourLeft, current, pixel, home, check);
    current &= TLzwStringTable::Mask;
    if (p == nullptr) break;
    if (check != TLzwStringTable::Empty) [[unlikely]] {
      // Past the home slot, or a direct table.
      const int32_t found = table.FindPastHome(home, current, pixel);
      if (found >= 0) {
        current = static_cast<uint32_t>(found);
        continue;
      }
      if (!addString(pixel, [&] {
            table.Store(static_cast<uint32_t>(-1 - found), home, current, pixel,
                        static_cast<int>(next));
          }))
        continue;
    } else if (!addString(pixel, [&] { table.StoreAtHome(home, pixel, static_cast<int>(next)); })) {
      continue;
    }
    // Sixteen more of this pixel ahead (a test that photos nearly always
    // fail): the run goes to the longest string of it the table holds in one
    // step instead of a look-up per pixel. Its end is found once a run.
    if (p < runFrom && ((Load64(p - 1) ^ Load64(p)) | (Load64(p + 7) ^ Load64(p + 8))) == 0)
        [[unlikely]] {
      // Before runEnd_, p is inside the run last scanned, which is of pixel.
      if (p >= runEnd_) runEnd_ = RunEnd(p + 16, end, static_cast<uint8_t>(pixel));
      size_t taken;
      current = table.FollowRun(pixel, static_cast<size_t>(runEnd_ - p), taken);
      p += taken;
      if (p == end) break;
    }
  }

  currentSlot_ = static_cast<int>(current);
  nextCode_ = static_cast<int>(next);
  codeLimit_ = static_cast<int>(limit);
  codeWidth_ = width;
  accumulator_ = accumulator;
  bitCount_ = bitCount;
  fill_ = static_cast<int>(put - block);
  assert(codeWidth_ <= MaxCodeWidth);
}

void TLzwCompressor::Finish(TSubBlockSink& out) {
  assert(currentSlot_ >= 0);
  EmitCode(table_.Code(static_cast<uint32_t>(currentSlot_)), out);
  // A table that reached the width's limit widens the end code too.
  if (nextCode_ > codeLimit_ && codeWidth_ < MaxCodeWidth) ++codeWidth_;
  EmitCode(endCode_, out);
  // The last partial byte, filled up with zero bits.
  if (bitCount_ > 0) {
    block_[fill_++] = static_cast<uint8_t>(accumulator_);
    bitCount_ = 0;
    accumulator_ = 0;
    if (fill_ == 256) Flush(out);
  }
  Flush(out);
}

// Outside the loop, codes go out a byte at a time at the width in force.
void TLzwCompressor::EmitCode(int code, TSubBlockSink& out) {
  accumulator_ |= static_cast<uint64_t>(code) << bitCount_;
  bitCount_ += codeWidth_;
  while (bitCount_ >= 8) {
    block_[fill_++] = static_cast<uint8_t>(accumulator_);
    accumulator_ >>= 8;
    bitCount_ -= 8;
    if (fill_ == 256) Flush(out);
  }
}

// The clear code in front of the first string, and an empty table.
void TLzwCompressor::StartTable(TSubBlockSink& out) {
  EmitCode(clearCode_, out);
  table_.Reset(initialCodeWidth_ - 1);
  nextCode_ = firstFreeCode_;
  codeWidth_ = initialCodeWidth_;
  codeLimit_ = (1 << initialCodeWidth_) - 1;
}

// Emits the buffered bytes as one sub-block; never an empty one, which would
// read as the block terminator.
void TLzwCompressor::Flush(TSubBlockSink& out) {
  if (fill_ > 1) {
    block_[0] = static_cast<uint8_t>(fill_ - 1);
    out.Put(std::span<const uint8_t>(block_.data(), static_cast<size_t>(fill_)));
  }
  fill_ = 1;
}

}  // namespace tw
