// Small value types shared by every layer: rectangles, colours, palettes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tw {

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

// A colour value: red in bits 0-7, green 8-15, blue 16-23.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// The desktop's window background colour, used where no other colour is known.
inline constexpr TColor clWindow = 0xFFFFFF;
inline constexpr TColor ColorRed(TColor c) {
  return c & 0xFF;
}
inline constexpr TColor ColorGreen(TColor c) {
  return (c >> 8) & 0xFF;
}
inline constexpr TColor ColorBlue(TColor c) {
  return (c >> 16) & 0xFF;
}
inline constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

// One entry of a logical palette: red, green, blue, flags.
struct TPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};
using TLogPalette = std::vector<TPaletteEntry>;
// Palettes are shared and compared by identity, as platform palette handles are.
using PaletteRef = std::shared_ptr<const TLogPalette>;

inline PaletteRef MakePalette(TLogPalette entries) {
  return std::make_shared<const TLogPalette>(std::move(entries));
}

}  // namespace tw
