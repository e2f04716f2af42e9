#include "gif/LzwCompressor.h"

#include <cassert>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/HashTable.h"

namespace tw {

TLzwCompressor::TLzwCompressor(int minCodeSize, int colorLimit)
    : colorLimit_(colorLimit),
      initialCodeWidth_(minCodeSize + 1),
      clearCode_(1 << minCodeSize),
      endCode_(clearCode_ + 1),
      firstFreeCode_(clearCode_ + 2),
      codeWidth_(initialCodeWidth_),
      codeLimit_((1 << initialCodeWidth_) - 1),
      table_(THashTable::ForThisThread()) {
  assert(minCodeSize >= 2 && minCodeSize <= 8);
}

uint8_t TLzwCompressor::Checked(uint8_t pixel) const {
  if (pixel >= colorLimit_) RaiseGIFError(gifmsg::ColorNotInTable);
  return pixel;
}

void TLzwCompressor::Append(std::span<const uint8_t> pixels, TSubBlockSink& out) {
  auto p = pixels.begin();
  if (p == pixels.end()) return;
  if (currentCode_ < 0) {
    EmitClear(out);
    currentCode_ = Checked(*p++);
  }
  for (; p != pixels.end(); ++p) {
    const uint8_t pixel = Checked(*p);
    const uint32_t key = (static_cast<uint32_t>(currentCode_) << 8) | pixel;
    const int code = table_.Find(key);
    if (code >= 0) {
      currentCode_ = code;
      continue;
    }
    EmitCode(currentCode_, out);
    currentCode_ = pixel;
    if (nextCode_ > LastCode) {
      EmitClear(out);
    } else {
      table_.Store(key, nextCode_);
      ++nextCode_;
    }
  }
  assert(nextCode_ >= firstFreeCode_ && nextCode_ <= LastCode + 1);
  assert(bitCount_ < 8 && (accumulator_ >> bitCount_) == 0);
}

void TLzwCompressor::Finish(TSubBlockSink& out) {
  assert(currentCode_ >= 0);
  EmitCode(currentCode_, out);
  EmitCode(endCode_, out);
  // The last partial byte, filled up with zero bits.
  if (bitCount_ > 0) PutByte(static_cast<uint8_t>(accumulator_), out);
  Flush(out);
}

// Once per code, inline in the encoding loop: packs the code at the current
// width, then widens the code or, after a clear, narrows it back. The code
// written while the next code equals 1 << width still has the old width.
[[gnu::always_inline]] inline void TLzwCompressor::EmitCode(int code, TSubBlockSink& out) {
  accumulator_ |= static_cast<uint32_t>(code) << bitCount_;
  bitCount_ += codeWidth_;
  while (bitCount_ >= 8) {
    PutByte(static_cast<uint8_t>(accumulator_), out);
    accumulator_ >>= 8;
    bitCount_ -= 8;
  }
  if (nextCode_ > codeLimit_ || clearPending_) {
    if (clearPending_) {
      codeWidth_ = initialCodeWidth_;
      codeLimit_ = (1 << initialCodeWidth_) - 1;
      clearPending_ = false;
    } else {
      ++codeWidth_;
      // At 12 bits the limit is out of reach: the table is cleared at LastCode.
      codeLimit_ = codeWidth_ == MaxCodeWidth ? 4096 : (1 << codeWidth_) - 1;
    }
  }
  assert(codeWidth_ <= MaxCodeWidth);
}

void TLzwCompressor::EmitClear(TSubBlockSink& out) {
  clearPending_ = true;
  EmitCode(clearCode_, out);
  table_.Reset();
  nextCode_ = firstFreeCode_;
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
