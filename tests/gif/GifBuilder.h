// Test-only: GIF bytes from readable calls, and loading them with the warnings
// collected.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "raster/Stream.h"

namespace tw::test {

// LZW codes (value, width in bits) packed least significant bit first.
inline std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Splits data into sub-blocks of at most n bytes.
inline std::vector<std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& data, size_t n) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t i = 0; i < data.size(); i += n)
    blocks.emplace_back(data.begin() + i, data.begin() + std::min(data.size(), i + n));
  return blocks;
}

class GifBuilder {
 public:
  GifBuilder& Raw(std::initializer_list<uint8_t> b) { return Raw(std::vector<uint8_t>(b)); }
  GifBuilder& Raw(const std::vector<uint8_t>& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  GifBuilder& Header(const char* text = "GIF89a") {
    for (int i = 0; i < 6; ++i) bytes.push_back(static_cast<uint8_t>(text[i]));
    return *this;
  }
  // Header and logical screen; a table of n > 0 colours sets the global flag.
  GifBuilder& Screen(int w, int h, int globalColors = 0) {
    Header();
    uint8_t packed = 0;
    if (globalColors > 0) packed = static_cast<uint8_t>(0x80 | (BitsForColors(globalColors) - 1));
    Raw({Lo(w), Hi(w), Lo(h), Hi(h), packed, 0, 0});
    return globalColors > 0 ? Table(globalColors) : *this;
  }
  // n grey-ish entries: entry i = (i, 2i, 3i) mod 256; padded to a power of two.
  GifBuilder& Table(int n) {
    const int written = 1 << BitsForColors(n);
    for (int i = 0; i < written; ++i)
      Raw({static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
    return *this;
  }
  GifBuilder& Frame(int l, int t, int w, int h, uint8_t packed = 0) {
    Raw({0x2C, Lo(l), Hi(l), Lo(t), Hi(t), Lo(w), Hi(w), Lo(h), Hi(h), packed});
    return *this;
  }
  GifBuilder& SubBlocks(const std::vector<std::vector<uint8_t>>& blocks, bool terminate = true) {
    for (const auto& b : blocks) {
      bytes.push_back(static_cast<uint8_t>(b.size()));
      Raw(b);
    }
    if (terminate) bytes.push_back(0);
    return *this;
  }
  // Minimum code size and the data in sub-blocks of 255 bytes, then the terminator.
  GifBuilder& Lzw(uint8_t minCodeSize, const std::vector<uint8_t>& data) {
    bytes.push_back(minCodeSize);
    return SubBlocks(Chunks(data, 255));
  }
  GifBuilder& Gce(uint8_t packed, uint16_t delay, uint8_t transparent) {
    Raw({0x21, 0xF9, 4, packed, Lo(delay), Hi(delay), transparent, 0});
    return *this;
  }
  GifBuilder& Comment(const std::vector<std::string>& lines) {
    Raw({0x21, 0xFE});
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& l : lines) blocks.emplace_back(l.begin(), l.end());
    return SubBlocks(blocks);
  }
  GifBuilder& App(const char* identity, const std::vector<std::vector<uint8_t>>& blocks,
                  uint8_t blockSize = 11) {
    Raw({0x21, 0xFF, blockSize});
    for (int i = 0; i < blockSize; ++i)
      bytes.push_back(i < 11 ? static_cast<uint8_t>(identity[i]) : 0);
    return SubBlocks(blocks);
  }
  GifBuilder& Trailer() {
    bytes.push_back(0x3B);
    return *this;
  }

  std::vector<uint8_t> bytes;

 private:
  static uint8_t Lo(int v) { return static_cast<uint8_t>(v); }
  static uint8_t Hi(int v) { return static_cast<uint8_t>(v >> 8); }
};

// A clear code, the given codes with the widths a decoder expects (the table
// grows by one entry per code after the first), then the end code.
inline std::vector<uint8_t> CodesAtDecoderWidths(int minCodeSize, const std::vector<int>& codes,
                                                 bool endCode = true) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1, limit = 2 * clear, next = clear + 2;
  std::vector<std::pair<int, int>> packed = {{clear, width}};
  for (size_t i = 0; i < codes.size(); ++i) {
    packed.emplace_back(codes[i], width);
    if (i > 0 && next < 4096) {
      ++next;
      if (next >= limit && limit < 4096) {
        limit *= 2;
        ++width;
      }
    }
  }
  if (endCode) packed.emplace_back(clear + 1, width);
  return PackCodes(packed);
}

// The usual 2 x 2 picture: pixels 1, 2 / 3, 0 with minimum code size 2.
inline std::vector<uint8_t> FourPixelData() {
  return PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}});
}

struct LoadResult {
  std::vector<std::string> warnings;
  int64_t position = 0;
};

// Loads bytes into image with a warning collector; the stream position after it.
inline LoadResult LoadGif(TGIFImage& image, const std::vector<uint8_t>& bytes) {
  LoadResult result;
  image.SetWarningHandler([&result](const TPersistent*, int severity, const std::string& text) {
    EXPECT_EQ(severity, 1);
    result.warnings.push_back(text);
  });
  TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (...) {
    result.position = stream.Position();
    image.SetWarningHandler(nullptr);
    throw;
  }
  result.position = stream.Position();
  image.SetWarningHandler(nullptr);
  return result;
}

using Pixels = TByteBuffer;
using Warnings = std::vector<std::string>;

}  // namespace tw::test
