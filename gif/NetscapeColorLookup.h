// Colour lookups: map a true colour to an entry of a fixed palette.
#pragma once

#include <array>
#include <cstdint>

namespace tw {

// The entry a lookup chose and that entry's colour.
struct TColorMatch {
  uint8_t Index = 0;
  uint8_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TColorMatch&) const = default;
};

namespace detail {
struct TLevelTables {
  std::array<uint8_t, 256> level;  // blue contributes its level as is
  std::array<uint8_t, 256> green;  // 6 * level
  std::array<uint8_t, 256> red;    // 36 * level
};
constexpr TLevelTables MakeLevelTables() {
  TLevelTables t{};
  for (int v = 0; v < 256; ++v) {
    const int level = (v + 3) / 51;
    t.level[v] = static_cast<uint8_t>(level);
    t.green[v] = static_cast<uint8_t>(6 * level);
    t.red[v] = static_cast<uint8_t>(36 * level);
  }
  return t;
}
}  // namespace detail

class TColorLookup {
 public:
  explicit TColorLookup(int colorCount) : colorCount_(colorCount) {}
  virtual ~TColorLookup() = default;
  TColorLookup(const TColorLookup&) = delete;
  TColorLookup& operator=(const TColorLookup&) = delete;

  // Entries of the palette this lookup maps into.
  int ColorCount() const { return colorCount_; }

  virtual TColorMatch MatchColor(uint8_t red, uint8_t green, uint8_t blue) const = 0;
  // Maps count pixels of a blue-green-red row to indices, starting at column
  // start and moving by step (+1 or -1). One call per row keeps virtual dispatch
  // out of the per-pixel loop.
  virtual void MapRow(const uint8_t* bgr, uint8_t* indices, int start, int step,
                      int count) const = 0;

 private:
  int colorCount_;
};

// The 216-colour web palette, entry 36 * r + 6 * g + b for levels 0..5.
// Each channel's level is (value + 3) div 51: deliberately not the nearest
// level (48 already maps to 51, 26 still to 0). The rule is our own and fixed
// for good, so that every GIF we write is reproducible byte for byte from the
// same raster. Three 256-entry tables give the same indices without dividing
// per pixel.
class TNetscapeColorLookup final : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}

  static uint8_t Level(uint8_t value) { return kTables.level[value]; }
  static uint8_t IndexOf(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>(kTables.red[red] + kTables.green[green] + kTables.level[blue]);
  }

  TColorMatch MatchColor(uint8_t red, uint8_t green, uint8_t blue) const override;
  void MapRow(const uint8_t* bgr, uint8_t* indices, int start, int step, int count) const override;

 private:
  static constexpr detail::TLevelTables kTables = detail::MakeLevelTables();
};

}  // namespace tw
