// The plain GIF LZW loop the encoder is checked against: one table lookup and
// one code check per pixel, bits packed a byte at a time. Slow on purpose, and
// short enough to read against the format.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw::test {

struct ReferenceLzwResult {
  // Complete sub-blocks, each with its length byte; no minimum code size byte
  // and no terminator.
  std::vector<uint8_t> blocks;
  // A pixel not below the colour limit stopped the loop; blocks then hold only
  // the full sub-blocks written before it.
  bool badPixel = false;
};

// pixels: at least one, in storage order; minCodeSize 2 to 8.
inline ReferenceLzwResult ReferenceLzw(std::span<const uint8_t> pixels, int minCodeSize,
                                       int colorLimit) {
  constexpr int LastCode = 4094;
  ReferenceLzwResult result;
  // Kept for the next call (a fuzzer makes many): only the used cells are
  // emptied, here and on every clear.
  thread_local std::vector<int16_t> table(size_t{4096} * 256, -1);
  thread_local std::vector<uint32_t> used;
  for (uint32_t key : used) table[key] = -1;
  used.clear();
  uint8_t block[256];
  int fill = 1;
  uint32_t accumulator = 0;
  int bitCount = 0;
  const int initialWidth = minCodeSize + 1;
  const int clearCode = 1 << minCodeSize, endCode = clearCode + 1;
  int width = initialWidth, limit = (1 << initialWidth) - 1;
  int nextCode = clearCode + 2;
  bool clearPending = false;

  auto flush = [&] {
    if (fill > 1) {
      block[0] = static_cast<uint8_t>(fill - 1);
      result.blocks.insert(result.blocks.end(), block, block + fill);
    }
    fill = 1;
  };
  auto putByte = [&](uint8_t b) {
    block[fill++] = b;
    if (fill == 256) flush();
  };
  auto emit = [&](int code) {
    accumulator |= static_cast<uint32_t>(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      putByte(static_cast<uint8_t>(accumulator));
      accumulator >>= 8;
      bitCount -= 8;
    }
    if (clearPending) {
      width = initialWidth;
      limit = (1 << initialWidth) - 1;
      clearPending = false;
    } else if (nextCode > limit) {
      ++width;
      limit = width == 12 ? 4096 : (1 << width) - 1;
    }
  };
  auto clear = [&] {
    clearPending = true;
    emit(clearCode);
    for (uint32_t key : used) table[key] = -1;
    used.clear();
    nextCode = clearCode + 2;
  };

  clear();
  if (pixels[0] >= colorLimit) {
    result.badPixel = true;
    return result;
  }
  int current = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const uint8_t pixel = pixels[i];
    if (pixel >= colorLimit) {
      result.badPixel = true;
      return result;
    }
    const uint32_t key = static_cast<uint32_t>(current) << 8 | pixel;
    if (table[key] >= 0) {
      current = table[key];
      continue;
    }
    emit(current);
    current = pixel;
    if (nextCode > LastCode) {
      clear();
    } else {
      table[key] = static_cast<int16_t>(nextCode++);
      used.push_back(key);
    }
  }
  emit(current);
  emit(endCode);
  if (bitCount > 0) putByte(static_cast<uint8_t>(accumulator));
  flush();
  return result;
}

}  // namespace tw::test
