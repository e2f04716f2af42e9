// Pixel layouts of the raster formats and the table-driven row converters between
// them. Every conversion goes through blue-green-red triples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Types.h"

namespace tw {

// Channel masks of a 16- or 32-bit pixel (a little-endian word).
struct TChannelMasks {
  uint32_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TChannelMasks&) const = default;
};

// Bits per pixel of a format; rfDevice is 32-bit blue-green-red-reserved.
// rfCustom has no fixed size and gives 0.
int BitsOfFormat(TRasterFormat format);
// The fixed masks of rf15Bit, rf16Bit, rf32Bit and rfDevice; zero for the others.
TChannelMasks MasksOfFormat(TRasterFormat format);
bool IsIndexedFormat(TRasterFormat format);

// A channel mask is usable when it is non-zero, one run of set bits and inside
// a pixel of bitCount bits.
bool IsUsableMask(uint32_t mask, int bitCount);

// Fixed palettes the raster takes when it is set to an indexed format.
// Black and white: entry 0 black, entry 1 white.
PaletteRef BlackWhitePalette();
// The 16 colours of the classic VGA order (black, the eight dark colours with
// light grey, then dark grey and the bright colours, white last).
PaletteRef SixteenColorPalette();
// 256 entries: the 216-colour cube in the web-palette order (entry
// 36r + 6g + b = 51 * (r, g, b)), then 40 greys between the cube's grey levels.
PaletteRef HalftonePalette();

// Expands an n-bit channel value to 8 bits as round(v * 255 / (2^n - 1)).
uint8_t ScaleChannel(uint32_t value, int bits);

// Reads pixels of one stored layout as blue-green-red triples. Built once per
// operation; the per-pixel work is table lookups only.
class TRowDecoder {
 public:
  // masks are used for 16- and 32-bit layouts; palette for indexed ones (pixel
  // values with no entry read as black). Without tables the channels are scaled
  // arithmetically, which suits decoding a single pixel.
  TRowDecoder(int bitCount, const TChannelMasks& masks, const PaletteRef& palette,
              bool tables = true);
  // Decodes count pixels starting at pixel x of row into bgr (3 bytes each).
  void Decode(const uint8_t* row, int x, int count, uint8_t* bgr) const;

  // Blue, green, red and a spare byte of each pixel value.
  using TColorTable = std::array<std::array<uint8_t, 4>, 256>;
  // The colours of an 8-bit layout, for a caller that works on the indices
  // themselves; none for other layouts.
  const TColorTable* ByteColors() const { return bitCount_ == 8 ? &colors_ : nullptr; }

 private:
  struct Channel {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    std::vector<uint8_t> Table;  // scaled values for channels up to 16 bits
    uint8_t Scale(uint32_t word) const {
      const uint32_t v = (word & Mask) >> Shift;
      return Table.empty() ? ScaleChannel(v, Bits) : Table[v];
    }
  };
  void DecodeMasked(const uint8_t* row, int x, int count, uint8_t* bgr) const;

  int bitCount_;
  // Indexed: palette as b, g, r and a spare byte, so that a row of pixels is
  // written with one 4-byte store each, the next pixel overwriting the spare.
  TColorTable colors_{};
  Channel red_, green_, blue_;
  bool plain32_ = false;  // 32-bit with masks 0xFF0000, 0xFF00, 0xFF
};

// Writes blue-green-red triples in one stored layout: directly for 15/16/24/32-bit
// (channels truncated to the target's bits), as the nearest palette entry for
// indexed layouts.
class TRowEncoder {
 public:
  TRowEncoder(int bitCount, const TChannelMasks& masks, const PaletteRef& palette);
  void Encode(const uint8_t* bgr, int count, uint8_t* row) const;

 private:
  uint8_t Nearest(uint8_t b, uint8_t g, uint8_t r) const;

  int bitCount_;
  TChannelMasks masks_;
  std::vector<TPaletteEntry> palette_;
  // Nearest entry per colour rounded to 5 bits a channel, filled on demand.
  mutable std::vector<int16_t> nearest_;
};

}  // namespace tw
