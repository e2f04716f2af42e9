/*
 * Maps each raster format to its bits per pixel and fixed channel masks, supplies the fixed
 * indexed palettes, and converts rows between stored layouts and blue-green-red triples.
 * TRowDecoder does all its per-layout setup in the constructor, copying a palette into a b, g, r
 * table or building one scaling table per masked channel, so Decode only indexes tables.
 * TRowEncoder packs triples back, copying or truncating channels for direct layouts and, for
 * indexed ones, picking the nearest palette entry through a cache of 32768 cells of five bits a
 * channel that fills as colours are met.
 */
#include "raster/PixelFormats.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "raster/Stream.h"
#include "raster/WebPalette.h"

namespace tw {

int BitsOfFormat(TRasterFormat format) {
  switch (format) {
    case TRasterFormat::rf1Bit:
      return 1;
    case TRasterFormat::rf4Bit:
      return 4;
    case TRasterFormat::rf8Bit:
      return 8;
    case TRasterFormat::rf15Bit:
    case TRasterFormat::rf16Bit:
      // Both take a 16-bit word; they differ only in the masks below.
      return 16;
    case TRasterFormat::rf24Bit:
      return 24;
    case TRasterFormat::rfDevice:
    case TRasterFormat::rf32Bit:
      return 32;
    case TRasterFormat::rfCustom:
      return 0;
  }
  return 0;
}

TChannelMasks MasksOfFormat(TRasterFormat format) {
  switch (format) {
    case TRasterFormat::rf15Bit:
      // 5-5-5 with the top bit of the word unused; rf16Bit below is 5-6-5.
      return {0x7C00, 0x03E0, 0x001F};
    case TRasterFormat::rf16Bit:
      return {0xF800, 0x07E0, 0x001F};
    case TRasterFormat::rfDevice:
    case TRasterFormat::rf32Bit:
      return {0xFF0000, 0x00FF00, 0x0000FF};
    default:
      return {};
  }
}

bool IsIndexedFormat(TRasterFormat format) {
  return format == TRasterFormat::rf1Bit || format == TRasterFormat::rf4Bit ||
         format == TRasterFormat::rf8Bit;
}

bool IsUsableMask(uint32_t mask, int bitCount) {
  if (mask == 0) return false;
  // The bitCount < 32 test keeps the shift below 32 bits, where shifting a 32-bit value would be
  // undefined.
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  // The mask shifted down to bit 0 is one run exactly when it has the form 2^k - 1. For example,
  // 0x07E0 gives 0x3F, and 0x3F & 0x40 is 0, so it is usable; 0x0500 gives 5, and 5 & 6 is 4, so
  // it is not.
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

uint8_t ScaleChannel(uint32_t value, int bits) {
  if (bits <= 0) return 0;
  const uint64_t max = (bits >= 32) ? 0xFFFFFFFFull : ((1ull << bits) - 1);
  // Adds half of max to round to nearest, in 64 bits so a 32-bit value times 255 cannot overflow.
  // For 5 bits, 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
  return static_cast<uint8_t>((uint64_t(value) * 255 + max / 2) / max);
}

PaletteRef BlackWhitePalette() {
  // A function-local static, so it is built once on the first call and shared by every caller
  // after.
  static const PaletteRef palette = MakePalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
  return palette;
}

PaletteRef SixteenColorPalette() {
  static const PaletteRef palette = MakePalette({{0, 0, 0, 0},
                                                 {128, 0, 0, 0},
                                                 {0, 128, 0, 0},
                                                 {128, 128, 0, 0},
                                                 {0, 0, 128, 0},
                                                 {128, 0, 128, 0},
                                                 {0, 128, 128, 0},
                                                 {192, 192, 192, 0},
                                                 {128, 128, 128, 0},
                                                 {255, 0, 0, 0},
                                                 {0, 255, 0, 0},
                                                 {255, 255, 0, 0},
                                                 {0, 0, 255, 0},
                                                 {255, 0, 255, 0},
                                                 {0, 255, 255, 0},
                                                 {255, 255, 255, 0}});
  return palette;
}

PaletteRef HalftonePalette() {
  // Greys between the cube's six grey levels; none of them falls on a multiple of 51.
  static constexpr auto greys = [] {
    std::array<TPaletteEntry, 40> tail{};
    for (int i = 1; i <= 40; ++i) {
      // round(i * 255 / 41): i = 1 gives 275 / 41 = 6, and i = 40 gives 10220 / 41 = 249.
      const auto level = static_cast<uint8_t>((i * 255 + 20) / 41);
      tail[size_t(i - 1)] = {level, level, level, 0};
    }
    return tail;
  }();
  static const PaletteRef palette = MakePalette(WebCubeEntries(greys));
  return palette;
}

TRowDecoder::TRowDecoder(int bitCount, const TChannelMasks& masks, const PaletteRef& palette,
                         bool tables)
    : bitCount_(bitCount) {
  // Indexed layouts use only colors_. At most 256 palette entries are copied, and pixel values
  // past the palette keep the zeroed, black entries.
  if (bitCount <= 8) {
    if (palette) {
      const size_t n = std::min<size_t>(palette->size(), colors_.size());
      for (size_t i = 0; i < n; ++i) {
        const TPaletteEntry& e = (*palette)[i];
        colors_[i] = {e.Blue, e.Green, e.Red, 0};
      }
    }
    return;
  }
  // Other widths, such as 24-bit, need no setup.
  if (bitCount != 16 && bitCount != 32) return;
  plain32_ = bitCount == 32 && masks == TChannelMasks{0xFF0000, 0xFF00, 0xFF};
  auto setup = [tables](Channel& c, uint32_t mask) {
    c.Mask = mask;
    if (mask == 0) return;
    c.Shift = std::countr_zero(mask);
    c.Bits = std::popcount(mask);
    // A table holds 2^Bits bytes, up to 65536 for a 16-bit channel; wider channels, or a decoder
    // built without tables, fall back to ScaleChannel for each pixel.
    if (tables && c.Bits <= 16) {
      c.Table.resize(size_t(1) << c.Bits);
      for (uint32_t v = 0; v < c.Table.size(); ++v) c.Table[v] = ScaleChannel(v, c.Bits);
    }
  };
  setup(red_, masks.Red);
  setup(green_, masks.Green);
  setup(blue_, masks.Blue);
}

void TRowDecoder::DecodeMasked(const uint8_t* row, int x, int count, uint8_t* bgr) const {
  if (bitCount_ == 16) {
    // Offsets are computed in 64 bits so that a large x times the pixel size cannot overflow int.
    const uint8_t* p = row + 2 * int64_t(x);
    for (int i = 0; i < count; ++i, p += 2, bgr += 3) {
      const uint32_t word = GetU16LE(p);
      bgr[0] = blue_.Scale(word);
      bgr[1] = green_.Scale(word);
      bgr[2] = red_.Scale(word);
    }
    return;
  }
  const uint8_t* p = row + 4 * int64_t(x);
  for (int i = 0; i < count; ++i, p += 4, bgr += 3) {
    const uint32_t word = GetU32LE(p);
    bgr[0] = blue_.Scale(word);
    bgr[1] = green_.Scale(word);
    bgr[2] = red_.Scale(word);
  }
}

void TRowDecoder::Decode(const uint8_t* row, int x, int count, uint8_t* bgr) const {
  auto put = [&](unsigned index) {
    std::memcpy(bgr, colors_[index].data(), 3);
    bgr += 3;
  };
  switch (bitCount_) {
    case 1:
      // The first pixel sits in the highest bits of each byte. For pixel 10, that is byte 1
      // shifted right by 5.
      for (int p = x; p < x + count; ++p) put((row[p >> 3] >> (7 - (p & 7))) & 1);
      return;
    case 2:
      for (int p = x; p < x + count; ++p) put((row[p >> 2] >> (6 - 2 * (p & 3))) & 3);
      return;
    case 4:
      for (int p = x; p < x + count; ++p) put((row[p >> 1] >> ((p & 1) ? 0 : 4)) & 15);
      return;
    case 8:
      // Needed because x + count - 1 below would otherwise index before the row.
      if (count <= 0) return;
      // Each 4-byte store spills its spare byte into the next pixel's blue slot, which the next
      // store overwrites. The last pixel goes through put, which writes 3 bytes, so nothing lands
      // past the end of bgr.
      for (int p = x; p < x + count - 1; ++p, bgr += 3) std::memcpy(bgr, colors_[row[p]].data(), 4);
      put(row[x + count - 1]);
      return;
    case 24:
      // These rows are stored as b, g, r already.
      std::memcpy(bgr, row + 3 * int64_t(x), 3 * size_t(count));
      return;
    case 32:
      if (plain32_) {
        const uint8_t* p = row + 4 * int64_t(x);
        // With these masks, the little-endian word holds blue, green, red, then a spare byte, so
        // the first 3 bytes are the triple.
        for (int i = 0; i < count; ++i, p += 4, bgr += 3) std::memcpy(bgr, p, 3);
        return;
      }
      DecodeMasked(row, x, count, bgr);
      return;
    case 16:
      DecodeMasked(row, x, count, bgr);
      return;
    default:
      // Any other width reads as black.
      std::memset(bgr, 0, 3 * size_t(count));
      return;
  }
}

TRowEncoder::TRowEncoder(int bitCount, const TChannelMasks& masks, const PaletteRef& palette)
    : bitCount_(bitCount), masks_(masks) {
  if (bitCount <= 8) {
    if (palette) palette_.assign(palette->begin(), palette->end());
    // Truncating to 2^bitCount entries keeps every index Nearest returns within the pixel's bits.
    if (palette_.size() > (size_t(1) << bitCount)) palette_.resize(size_t(1) << bitCount);
    // One cell per 15-bit colour key; -1 marks a cell not computed yet.
    nearest_.assign(size_t(1) << 15, -1);
  }
}

uint8_t TRowEncoder::Nearest(uint8_t b, uint8_t g, uint8_t r) const {
  if (palette_.empty()) return 0;
  // Red takes bits 10 to 14, green bits 5 to 9, blue bits 0 to 4, each the channel's top five
  // bits.
  const int key = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
  int16_t& cached = nearest_[size_t(key)];
  if (cached >= 0) return static_cast<uint8_t>(cached);
  // The cell's representative colour decides for every colour of the cell.
  auto rep = [](uint8_t c) { return int((c & 0xF8) | (c >> 5)); };
  const int rr = rep(r), gg = rep(g), bb = rep(b);
  int best = 0;
  int bestDistance = 1 << 30;
  // Squared distance in RGB. The strict < keeps the lowest index on a tie.
  for (size_t i = 0; i < palette_.size(); ++i) {
    const int dr = palette_[i].Red - rr, dg = palette_[i].Green - gg, db = palette_[i].Blue - bb;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  cached = static_cast<int16_t>(best);
  return static_cast<uint8_t>(best);
}

namespace {
// Places an 8-bit channel value into a mask, truncating (or widening) it to the
// mask's width.
uint32_t PlaceChannel(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  // Narrow masks keep the top bits: 200 into 0xF800 becomes 25 shifted left by 11. Wider masks
  // scale with rounding, so 255 into a 10-bit mask gives 1023.
  const uint32_t v = bits <= 8 ? uint32_t(value) >> (8 - bits)
                               : uint32_t((uint64_t(value) * (mask >> shift) + 127) / 255);
  return (v << shift) & mask;
}
}  // namespace

void TRowEncoder::Encode(const uint8_t* bgr, int count, uint8_t* row) const {
  switch (bitCount_) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const int bits = bitCount_;
      const int perByte = 8 / bits;
      for (int p = 0; p < count; ++p, bgr += 3) {
        const unsigned index = Nearest(bgr[0], bgr[1], bgr[2]);
        if (bits == 8) {
          row[p] = static_cast<uint8_t>(index);
          continue;
        }
        // For 4 bits, even pixels take the high nibble (shift 4) and odd pixels the low nibble
        // (shift 0). The byte is read, masked and rewritten, so the neighbouring pixels' bits are
        // kept.
        const int shift = 8 - bits * (p % perByte + 1);
        const unsigned mask = ((1u << bits) - 1) << shift;
        uint8_t& byte = row[p / perByte];
        byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
      }
      return;
    }
    case 24:
      std::memcpy(row, bgr, 3 * size_t(count));
      return;
    case 16:
    case 32:
      if (bitCount_ == 32 && masks_ == TChannelMasks{0xFF0000, 0xFF00, 0xFF}) {
        for (int p = 0; p < count; ++p, bgr += 3, row += 4) {
          std::memcpy(row, bgr, 3);
          // The spare byte of the standard 32-bit layout is written as 0.
          row[3] = 0;
        }
        return;
      }
      for (int p = 0; p < count; ++p, bgr += 3) {
        const uint32_t word = PlaceChannel(bgr[2], masks_.Red) |
                              PlaceChannel(bgr[1], masks_.Green) |
                              PlaceChannel(bgr[0], masks_.Blue);
        if (bitCount_ == 16) {
          PutU16LE(row, static_cast<uint16_t>(word));
          row += 2;
        } else {
          PutU32LE(row, word);
          row += 4;
        }
      }
      return;
    default:
      // Other widths write nothing.
      return;
  }
}

}  // namespace tw
