// The LZW encoder's string table: (prefix code, pixel) keys to codes.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/Errors.h"

namespace tw {

// A direct table with one 16-bit cell per possible key (prefix code * 256 +
// pixel): a lookup is one load, where an open-addressed hash table probes and
// compares. Measured about 40% faster than a linear-probing table of 8009
// slots on a photo-like frame; the output bytes do not depend on the layout.
// It also cannot loop: the doubling probe of the classic 8009-slot layout visits
// only half the slots, so a crafted picture could make it circle forever.
//
// Reset clears only the cells that were stored since the last reset, so a
// clear code costs at most 4089 writes instead of a pass over 2 MiB. For the
// same reason each thread keeps one table for every file it encodes: the 2 MiB
// are zeroed once, not once a file.
class THashTable {
 public:
  // This thread's table; reset it before use, as a failed encoding may have left
  // cells behind.
  static THashTable& ForThisThread() {
    thread_local THashTable table;
    return table;
  }

  THashTable() : cells_(GuardAllocation([] { return std::vector<uint16_t>(kKeys, 0); })) {
    used_.reserve(kMaxStrings);
  }

  void Reset() {
    for (uint32_t key : used_) cells_[key] = 0;
    used_.clear();
  }

  // key < 4096 * 256; code 0 .. 4094. At most 4089 stores between resets.
  void Store(uint32_t key, int code) {
    cells_[key] = static_cast<uint16_t>(code + 1);
    used_.push_back(key);
  }

  // The code stored for key, or -1.
  int Find(uint32_t key) const { return static_cast<int>(cells_[key]) - 1; }

 private:
  static constexpr size_t kKeys = size_t{4096} * 256;
  static constexpr size_t kMaxStrings = 4096;

  std::vector<uint16_t> cells_;  // code + 1, 0 for none
  std::vector<uint32_t> used_;
};

}  // namespace tw
