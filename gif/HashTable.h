// The LZW encoder's string table: (prefix code, pixel) keys to codes.
#pragma once

#include <array>
#include <cstdint>

namespace tw {

// Open addressing over 8009 slots; key and code share one 32-bit slot
// (key in the upper 20 bits, code in the low 12). At most 4089 strings exist
// between two clear codes, so the table is never more than about half full.
//
// Collisions probe linearly. Doubling the slot modulo 8009 would visit only the
// 4004 slots of one residue class, which a crafted picture can fill, leaving
// Find and Store circling forever; stepping by one reaches every slot. The
// probe order decides nothing about the encoder's output, only where keys sit.
class THashTable {
 public:
  static constexpr int kSlots = 8009;
  static constexpr uint32_t kFree = 0xFFFFFFFFu;

  THashTable() { Reset(); }

  void Reset() { slots_.fill(kFree); }

  static int SlotOf(uint32_t key) { return static_cast<int>((key ^ (key >> 4)) % kSlots); }
  static int NextSlot(int slot) { return slot + 1 == kSlots ? 0 : slot + 1; }

  // Puts (key, code) into the first free slot of the key's probe sequence.
  void Store(uint32_t key, int code) {
    int slot = SlotOf(key);
    while (!IsFree(slots_[slot])) slot = NextSlot(slot);
    slots_[slot] = (key << 12) | (static_cast<uint32_t>(code) & 0xFFFu);
  }

  // The code stored for key, or -1 when the probe reaches a free slot first.
  int Find(uint32_t key) const {
    int slot = SlotOf(key);
    for (;;) {
      const uint32_t entry = slots_[slot];
      if (IsFree(entry)) return -1;
      if ((entry >> 12) == key) return static_cast<int>(entry & 0xFFFu);
      slot = NextSlot(slot);
    }
  }

 private:
  // Any slot whose upper 20 bits are all set counts as free; no real key reaches
  // that value (the largest is 4094 * 256 + 255).
  static bool IsFree(uint32_t entry) { return (entry >> 12) == 0xFFFFFu; }

  std::array<uint32_t, kSlots> slots_;
};

}  // namespace tw
