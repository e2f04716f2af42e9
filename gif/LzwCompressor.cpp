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

void StoreLittleEndian(uint8_t* to, uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(to, &value, sizeof value);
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

// The hot loop. Each look-up's slot comes from the slot found before and the
// pixel alone, so while look-ups hit their home slot (the branch the processor
// guesses) the next one starts before the last has answered. The state lives
// in locals: the byte stores into block_ could alias every member, which would
// otherwise be reloaded after each one.
void TLzwCompressor::Encode(const uint8_t* p, const uint8_t* const end, TSubBlockSink& out) {
  if (p == end) return;
  TLzwStringTable& table = table_;
  const uint16_t* const checks = table.CheckWords();
  const uint32_t rootShift = table.RootShift();
  bool direct = table.Direct();
  uint32_t current = static_cast<uint32_t>(currentSlot_);
  uint32_t next = static_cast<uint32_t>(nextCode_);
  uint32_t limit = static_cast<uint32_t>(codeLimit_);
  int width = codeWidth_;
  uint64_t accumulator = accumulator_;
  int bitCount = bitCount_;
  uint8_t* const block = block_.data();
  int fill = fill_;

  // Packs one code; whole bytes go out in one 8-byte store, the sub-block is
  // handed over once it holds 255 data bytes.
  auto emit = [&](uint32_t code) __attribute__((always_inline)) {
    accumulator |= static_cast<uint64_t>(code) << bitCount;
    bitCount += width;
    StoreLittleEndian(block + fill, accumulator);
    const int bytes = bitCount >> 3;
    fill += bytes;
    accumulator >>= bytes * 8;
    bitCount &= 7;
    if (fill >= 256) [[unlikely]] {
      block[0] = 255;
      out.Put(std::span<const uint8_t>(block, 256));
      std::memmove(block + 1, block + 256, static_cast<size_t>(fill - 256));
      fill -= 255;
    }
  };

  while (p != end) {
    // Strings found at their home slot, with as little as possible around.
    uint32_t pixel, home;
    uint16_t check;
    do {
      pixel = *p++;
      home = TLzwStringTable::Home(current, pixel);
      check = checks[home];
      if (check != pixel) break;
      current = home;
    } while (p != end);
    if (check == pixel) break;
    int32_t found;
    if (check == TLzwStringTable::Empty && !direct) {
      found = -1 - static_cast<int32_t>(home);
    } else {
      // Past the home slot; the table may turn direct on the way.
      found = table.Find(current, pixel);
      direct = table.Direct();
      if (found >= 0) {
        current = static_cast<uint32_t>(found);
        continue;
      }
    }
    // A new string: the current code goes out, the pixel starts the next string.
    emit(table.Code(current));
    if (next > limit) [[unlikely]] {
      if (width < MaxCodeWidth) {
        ++width;
        limit = width == MaxCodeWidth ? LastCode : (1u << width) - 1;
      } else {
        // The table is full: the clear code at 12 bits, the string not stored.
        emit(static_cast<uint32_t>(clearCode_));
        table.Reset(initialCodeWidth_ - 1);
        direct = false;
        next = static_cast<uint32_t>(firstFreeCode_);
        width = initialCodeWidth_;
        limit = (1u << width) - 1;
        current = pixel << rootShift;
        continue;
      }
    }
    table.Store(static_cast<uint32_t>(-1 - found), current, pixel, static_cast<int>(next));
    ++next;
    current = pixel << rootShift;
  }

  currentSlot_ = static_cast<int>(current);
  nextCode_ = static_cast<int>(next);
  codeLimit_ = static_cast<int>(limit);
  codeWidth_ = width;
  accumulator_ = accumulator;
  bitCount_ = bitCount;
  fill_ = fill;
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
