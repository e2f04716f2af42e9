// The LZW encoder's string table: (prefix code, pixel) keys to codes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/Errors.h"

namespace tw {

namespace hashtable {

// A fixed scramble of the 256 pixel values over bits bits.
constexpr std::array<uint16_t, 256> MakePixelMix(uint32_t bits) {
  std::array<uint16_t, 256> mix{};
  for (uint32_t pixel = 0; pixel < 256; ++pixel)
    mix[pixel] = static_cast<uint16_t>(((pixel + 1) * 0x9E3779B1u) >> (32 - bits));
  return mix;
}

}  // namespace hashtable

// Open addressing with linear probing over 8192 slots of 32 bits, each holding
// key << 12 | code: at most 4089 strings between clears, so the table stays at
// most half full, a lookup takes one or two probes, and the whole table (32 KB)
// stays in the nearest cache. A direct table with one cell per possible key
// needs no probing but spreads over 2 MiB, and on a photo nearly every lookup
// then waits for memory. The output bytes do not depend on the layout.
//
// A picture made to pile its strings onto a few slots would make probing long;
// after MaxProbes slots the strings move to the direct table until the next
// clear, so no picture costs more than a bounded number of probes per pixel.
//
// Each thread keeps one table for every file it encodes.
class THashTable {
 public:
  // This thread's table; reset it before use, as a failed encoding may have left
  // entries behind.
  static THashTable& ForThisThread() {
    thread_local THashTable table;
    return table;
  }

  void Reset() {
    slots_.fill(Empty);
    if (!direct_) return;
    for (uint32_t key : used_) cells_[key] = 0;
    used_.clear();
    direct_ = false;
  }

  // key < 4096 * 256; code 0 .. 4094; key not stored yet.
  void Store(uint32_t key, int code) {
    if (!direct_) {
      uint32_t i = HomeSlot(key);
      for (int probes = 0; probes < MaxProbes; ++probes, i = (i + 1) & Mask) {
        if (slots_[i] == Empty) {
          slots_[i] = key << 12 | static_cast<uint32_t>(code);
          return;
        }
      }
      GoDirect();
    }
    cells_[key] = static_cast<uint16_t>(code + 1);
    used_.push_back(key);
  }

  // The code stored for key, or -1. Inline for the encoding loop: most lookups
  // end at the home slot, a hit or an empty one.
  int Find(uint32_t key) {
    if (!direct_) [[likely]] {
      const uint32_t i = HomeSlot(key);
      const uint32_t v = slots_[i];
      if (v >> 12 == key) return static_cast<int>(v & 0xFFF);
      if (v == Empty) return -1;
      return FindFurther(key, i);
    }
    return static_cast<int>(cells_[key]) - 1;
  }

  // The prefix code doubled, mixed with a fixed scramble of the pixel: strings
  // of one pixel spread over every other slot, and the prefix's part costs no
  // multiplication on the encoder's chain of dependent lookups.
  static uint32_t HomeSlot(uint32_t key) { return ((key >> 8) << 1 ^ PixelMix[key & 0xFF]) & Mask; }

 private:
  static constexpr uint32_t Bits = 13;
  static constexpr uint32_t Mask = (1u << Bits) - 1;
  static constexpr int MaxProbes = 48;
  // Prefix 4095 is never assigned, so no stored slot can look like this.
  static constexpr uint32_t Empty = 0xFFFFFFFF;
  static constexpr size_t Keys = size_t{4096} * 256;

  // Past the home slot: probes on until a hit, an empty slot or MaxProbes.
  [[gnu::noinline]] int FindFurther(uint32_t key, uint32_t i) {
    for (int probes = 1; probes < MaxProbes; ++probes) {
      i = (i + 1) & Mask;
      const uint32_t v = slots_[i];
      if (v == Empty) return -1;
      if (v >> 12 == key) return static_cast<int>(v & 0xFFF);
    }
    GoDirect();
    return static_cast<int>(cells_[key]) - 1;
  }

  static constexpr std::array<uint16_t, 256> PixelMix = hashtable::MakePixelMix(Bits);

  // Moves every stored string into the direct table (made, zeroed, on first need).
  void GoDirect() {
    if (cells_.empty()) cells_ = GuardAllocation([] { return std::vector<uint16_t>(Keys, 0); });
    used_.reserve(4096);
    for (uint32_t v : slots_) {
      if (v == Empty) continue;
      cells_[v >> 12] = static_cast<uint16_t>((v & 0xFFF) + 1);
      used_.push_back(v >> 12);
    }
    direct_ = true;
  }

  static constexpr std::array<uint32_t, 1u << Bits> MakeEmpty() {
    std::array<uint32_t, 1u << Bits> a{};
    a.fill(Empty);
    return a;
  }

  std::array<uint32_t, 1u << Bits> slots_ = MakeEmpty();
  bool direct_ = false;
  std::vector<uint16_t> cells_;  // code + 1, 0 for none; only once a probe ran long
  std::vector<uint32_t> used_;
};

}  // namespace tw
