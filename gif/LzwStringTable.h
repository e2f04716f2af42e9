// The LZW encoder's string table: each string of the current table lives in one
// of 65536 slots, and the slot number is the string's identity while the table
// lasts. A string's child for a pixel has its home slot at the parent times 9
// plus mix(pixel), so the encoder can compute the next slot to look at before
// the last look-up has answered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

namespace lzwtable {

// A fixed scramble of the 256 pixel values over bits bits.
constexpr std::array<uint16_t, 256> MakeMix(uint32_t bits) {
  std::array<uint16_t, 256> mix{};
  for (uint32_t pixel = 0; pixel < 256; ++pixel)
    mix[pixel] = static_cast<uint16_t>(((pixel + 1) * 0x9E3779B1u) >> (32 - bits));
  return mix;
}

}  // namespace lzwtable

// Open addressing with linear probing. A used slot holds 16 bits: the pixel
// and the slot's distance from its home, which together name the parent
// (ParentOf); the string's code is beside it in codes_. Roots, the single
// pixels, hold reserved slots spread over the table. At most 4089 strings
// between clears and 256 roots fill at most a fifteenth of the 65536 slots,
// so nearly every look-up ends at its home slot: a look-up that goes further
// is a branch the processor guessed wrong, and those cost more than the cache
// misses of the larger table (measured: half the slots give a third more
// mispredicted branches on photos, and nearly twice as many on artwork).
//
// A picture made to pile strings onto a few slots would make probing long:
// after MaxProbes slots every string moves to a direct table of (parent's
// code, pixel) cells until the next clear, so no picture costs more than a bounded
// number of probes per pixel. The output bytes do not depend on the layout.
class TLzwStringTable {
 public:
  static constexpr uint32_t Bits = 16;
  static constexpr uint32_t Size = 1u << Bits;
  static constexpr uint32_t Mask = Size - 1;
  static constexpr int MaxProbes = 48;
  static constexpr uint32_t Spread = 9;
  static constexpr uint32_t Unspread = 0x38E38E39;
  static_assert(Spread * Unspread == 1);
  static constexpr uint16_t Empty = 0xFFFF;
  // Taken, matching no look-up: a root, a string kept in the direct table,
  // or the last slot.
  static constexpr uint16_t Reserved = 0xFFFE;
  // Free in a direct table: a free home slot then says nothing, and the
  // encoder's loop, which takes Empty for a new string, goes to Find instead.
  static constexpr uint16_t Vacant = 0xFFFD;

  // This thread's table; reset it before use, as a failed encoding may have
  // left strings behind.
  static TLzwStringTable& ForThisThread();

  // No strings; the roots of a code size's pixels in their slots.
  void Reset(int minCodeSize);

  // Roots 256 slots apart, whatever the code size: a constant shift keeps a
  // register free in the encoder's loop.
  static constexpr uint32_t RootShift = Bits - 8;
  static uint32_t Root(uint32_t pixel) { return pixel << RootShift; }
  // The parent is spread (times an odd number, one address computation on
  // the chain of look-ups) before the pixel's part is added: with a plain sum,
  // strings whose parents sit side by side would have children side by side,
  // generation after generation, and linear probing would pile them up.
  static uint32_t Home(uint32_t parent, uint32_t pixel) {
    return (parent * Spread + Mix[pixel]) & Mask;
  }
  // The pixel's part of Home from the table's own copy, for the encoder's
  // walk, which computes Home itself: one base register serves both tables.
  uint32_t MixOf(uint32_t pixel) const { return mix_[pixel]; }
  // The parent of a string whose home slot is home.
  static uint32_t ParentOf(uint32_t home, uint32_t pixel) {
    return ((home - Mix[pixel]) * Unspread) & Mask;
  }
  // The check word of a string of pixel distance slots past its home.
  static uint16_t CheckWord(uint32_t pixel, uint32_t distance) {
    return static_cast<uint16_t>(pixel | distance << 8);
  }
  // The check word in slot; a string at its home slot has its pixel there.
  uint32_t CheckAt(uint32_t slot) const { return checks_[slot]; }
  uint16_t Code(uint32_t slot) const { return codes_[slot]; }
  bool Direct() const { return direct_; }

  // The slot of parent + pixel, or -1 - the free slot it would get.
  int32_t Find(uint32_t parent, uint32_t pixel);
  // The same when its home slot, home, holds another string: the slot after
  // it, where most strings that lost their home are, is looked at in line.
  int32_t FindPastHome(uint32_t home, uint32_t parent, uint32_t pixel) {
    if (!direct_) [[likely]] {
      const uint32_t slot = (home + 1) & Mask;
      const uint16_t check = checks_[slot];
      if (check == CheckWord(pixel, 1)) return static_cast<int32_t>(slot);
      if (check == Empty) return -1 - static_cast<int32_t>(slot);
    }
    return Find(parent, pixel);
  }
  // Adds parent + pixel in freeSlot, as given by Find just before; home is
  // Home(parent, pixel), which the caller has at hand.
  void Store(uint32_t freeSlot, uint32_t home, uint32_t parent, uint32_t pixel, int code) {
    if (direct_) [[unlikely]] {
      codes_[freeSlot] = static_cast<uint16_t>(code);
      return StoreDirect(freeSlot, Cell(parent, pixel));
    }
    StoreAt(freeSlot, pixel, (freeSlot - home) & Mask, code);
  }
  // The same for a string whose home slot was found Empty, which a direct
  // table never has.
  void StoreAtHome(uint32_t home, uint32_t pixel, int code) { StoreAt(home, pixel, 0, code); }

  // From the root of pixel, with ahead more of it next in the picture: the
  // longest string of pixel repeated that the table holds and those pixels
  // spell, and in taken how many of them it covers. Takes none when the run
  // is shorter than the longest such string seen before; the look-ups pixel
  // by pixel then find the right one.
  uint32_t FollowRun(uint32_t pixel, size_t ahead, size_t& taken);

 private:
  static constexpr std::array<uint16_t, 256> Mix = lzwtable::MakeMix(Bits);

  void GoDirect();
  uint32_t Cell(uint32_t parent, uint32_t pixel) const {
    return static_cast<uint32_t>(codes_[parent]) << 8 | pixel;
  }
  void StoreDirect(uint32_t freeSlot, uint32_t cell);
  void StoreAt(uint32_t slot, uint32_t pixel, uint32_t distance, int code) {
    codes_[slot] = static_cast<uint16_t>(code);
    checks_[slot] = CheckWord(pixel, distance);
  }
  uint32_t FreeSlot();

  std::array<uint16_t, Size> checks_{};
  std::array<uint16_t, Size> codes_{};
  // Per pixel, the longest string of it repeated found so far: its slot in
  // the low 16 bits, its length above. Kept by FollowRun alone; strings that
  // the ordinary walk makes are found there on the next run.
  std::array<uint32_t, 256> runs_{};
  std::array<uint16_t, 256> mix_ = Mix;
  bool direct_ = false;
  uint32_t cursor_ = 0;  // where the search for a free slot goes on
  // slot + 1 per (parent, pixel), 0 for none; the last slot is never used,
  // so slot + 1 fits.
  std::vector<uint16_t> cells_;
  std::vector<uint32_t> used_;  // the cells to empty on Reset
};

// In line: the call and the registers saved around it cost about 2 % on
// pictures with many runs.
__attribute__((always_inline)) inline uint32_t TLzwStringTable::FollowRun(uint32_t pixel,
                                                                          size_t ahead,
                                                                          size_t& taken) {
  const uint32_t run = runs_[pixel];
  uint32_t slot = run & 0xFFFF;
  const size_t known = (run >> 16) - 1;
  taken = 0;
  if (known > ahead) return Root(pixel);
  taken = known;
  // Strings the walk pixel by pixel has made since, one pixel longer each.
  while (taken < ahead) {
    const uint32_t home = Home(slot, pixel);
    const uint16_t check = checks_[home];
    int32_t found = static_cast<int32_t>(home);
    if (check != pixel) {
      if (check == Empty) break;
      found = Find(slot, pixel);
      if (found < 0) break;
    }
    slot = static_cast<uint32_t>(found);
    ++taken;
  }
  runs_[pixel] = static_cast<uint32_t>(taken + 1) << 16 | slot;
  return slot;
}

}  // namespace tw
