// Builds small BMP files in memory from a readable description, for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/Stream.h"

namespace tw::test {

struct BmpLayout {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  // Written after a 40-byte header, or inside a header of 52 bytes or more.
  std::vector<uint32_t> masks;
  // Colour table entries as blue, green, red (3 bytes for the core header).
  std::vector<std::vector<uint8_t>> colors;
  std::vector<uint8_t> gap;  // bytes between colour table and pixels
  std::vector<uint8_t> pixels;
  // Data offset field; -1 computes it from the layout.
  int64_t dataOffset = -1;
};

inline std::vector<uint8_t> BuildBmp(const BmpLayout& s) {
  std::vector<uint8_t> out(14);
  auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  u32(s.headerSize);
  if (s.headerSize == 12) {
    u16(uint16_t(s.width)), u16(uint16_t(s.height)), u16(s.planes), u16(s.bitCount);
  } else {
    u32(uint32_t(s.width)), u32(uint32_t(s.height)), u16(s.planes), u16(s.bitCount);
    u32(s.compression), u32(s.imageSize), u32(2835), u32(2835), u32(s.colorsUsed), u32(0);
    size_t used = 40;
    if (s.headerSize >= 52 && s.headerSize != 64) {
      for (size_t i = 0; i < 3; ++i) u32(i < s.masks.size() ? s.masks[i] : 0);
      used = 52;
    }
    out.resize(out.size() + (s.headerSize - used));
    if (s.headerSize == 40)
      for (uint32_t m : s.masks) u32(m);
  }
  for (const auto& c : s.colors) {
    out.insert(out.end(), c.begin(), c.end());
    if (s.headerSize != 12 && c.size() == 3) out.push_back(0);
  }
  out.insert(out.end(), s.gap.begin(), s.gap.end());
  const size_t offset = out.size();
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  out[0] = 'B', out[1] = 'M';
  PutU32LE(&out[2], uint32_t(out.size()));
  PutU32LE(&out[10], s.dataOffset >= 0 ? uint32_t(s.dataOffset) : uint32_t(offset));
  return out;
}

inline TMemoryStream BmpStream(const BmpLayout& s) {
  return TMemoryStream(BuildBmp(s));
}

}  // namespace tw::test
