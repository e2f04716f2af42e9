// The LZW encoder's string table: (prefix code, pixel) keys to codes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace tw {

// Open addressing with linear probing over 8192 slots of 32 bits, each holding
// key << 12 | code: at most 4089 strings between clears, so the table stays at
// most half full, a lookup takes one or two probes, and the whole table (32 KB)
// stays in the nearest cache. A direct table with one cell per possible key
// needs no probing but spreads over 2 MiB, and on a photo nearly every lookup
// then waits for memory. The output bytes do not depend on the layout.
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

  void Reset() { slots_.fill(Empty); }

  // key < 4096 * 256; code 0 .. 4094; key not stored yet.
  void Store(uint32_t key, int code) {
    uint32_t i = Slot(key);
    while (slots_[i] != Empty) i = (i + 1) & Mask;
    slots_[i] = key << 12 | static_cast<uint32_t>(code);
  }

  // The code stored for key, or -1.
  int Find(uint32_t key) const {
    for (uint32_t i = Slot(key);; i = (i + 1) & Mask) {
      const uint32_t v = slots_[i];
      if (v == Empty) return -1;
      if (v >> 12 == key) return static_cast<int>(v & 0xFFF);
    }
  }

 private:
  static constexpr uint32_t Bits = 13;
  static constexpr uint32_t Mask = (1u << Bits) - 1;
  // Prefix 4095 is never assigned, so no stored slot can look like this.
  static constexpr uint32_t Empty = 0xFFFFFFFF;

  static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - Bits); }

  std::array<uint32_t, 1u << Bits> slots_ = MakeEmpty();
  static constexpr std::array<uint32_t, 1u << Bits> MakeEmpty() {
    std::array<uint32_t, 1u << Bits> a{};
    a.fill(Empty);
    return a;
  }
};

}  // namespace tw
