#include "gif/LzwStringTable.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "raster/Errors.h"

namespace tw {

namespace {

constexpr size_t DirectCells = size_t{4096} * 256;

uint16_t CheckWord(uint32_t pixel, uint32_t distance) {
  return static_cast<uint16_t>(pixel | distance << 8);
}

uint64_t Load64(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Whether the n bytes at p, n >= 8, all hold value: whole words, the last one
// overlapping the one before, so there is no loop over single bytes.
bool AllEqual(const uint8_t* p, size_t n, uint8_t value) {
  const uint64_t pattern = 0x0101010101010101u * value;
  for (size_t at = 0; at + 8 < n; at += 8)
    if (Load64(p + at) != pattern) return false;
  return Load64(p + n - 8) == pattern;
}

}  // namespace

// On the heap, made on first use: in thread-local storage its 256 KB would come
// out of every thread's stack, also of threads that never encode.
TLzwStringTable& TLzwStringTable::ForThisThread() {
  thread_local std::unique_ptr<TLzwStringTable> table;
  if (!table) table = GuardAllocation([] { return std::make_unique<TLzwStringTable>(); });
  return *table;
}

void TLzwStringTable::Reset(int minCodeSize) {
  assert(minCodeSize >= 2 && minCodeSize <= 8);
  checks_.fill(Empty);
  checks_[Mask] = Reserved;
  // The slot no string has, for pixels outside the code size's alphabet.
  runs_.fill(Mask);
  for (uint32_t pixel = 0; pixel < (1u << minCodeSize); ++pixel) {
    checks_[Root(pixel)] = Reserved;
    codes_[Root(pixel)] = static_cast<uint16_t>(pixel);
    runs_[pixel] = 1u << 16 | Root(pixel);
  }
  for (uint32_t cell : used_) cells_[cell] = 0;
  used_.clear();
  direct_ = false;
  cursor_ = 0;
}

int32_t TLzwStringTable::Find(uint32_t parent, uint32_t pixel) {
  if (!direct_) {
    uint32_t slot = Home(parent, pixel);
    for (uint32_t distance = 0; distance < MaxProbes; ++distance, slot = (slot + 1) & Mask) {
      const uint16_t check = checks_[slot];
      if (check == CheckWord(pixel, distance)) return static_cast<int32_t>(slot);
      if (check == Empty) return -1 - static_cast<int32_t>(slot);
    }
    GoDirect();
  }
  const uint16_t cell = cells_[Cell(parent, pixel)];
  if (cell != 0) return cell - 1;
  return -1 - static_cast<int32_t>(FreeSlot());
}

uint32_t TLzwStringTable::FollowRun(uint32_t pixel, const uint8_t* p, size_t available,
                                    size_t& taken) {
  const uint32_t run = runs_[pixel];
  uint32_t slot = run & 0xFFFF;
  const size_t known = (run >> 16) - 1;
  taken = 0;
  // The first sixteen the caller has compared.
  if (known > available || (known > 16 && !AllEqual(p, known, static_cast<uint8_t>(pixel))))
    return Root(pixel);
  taken = known;
  // Strings the walk pixel by pixel has made since, one pixel longer each.
  while (taken < available && p[taken] == pixel) {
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

void TLzwStringTable::StoreDirect(uint32_t freeSlot, uint32_t cell) {
  checks_[freeSlot] = Reserved;
  cells_[cell] = static_cast<uint16_t>(freeSlot + 1);
  used_.push_back(cell);
}

// Every string so far into the direct table, made, zeroed, on first need. The
// check words stay: a string found at its home slot is still found there.
void TLzwStringTable::GoDirect() {
  if (cells_.empty())
    cells_ = GuardAllocation([] { return std::vector<uint16_t>(DirectCells, 0); });
  used_.reserve(Size);
  for (uint32_t slot = 0; slot < Size; ++slot) {
    const uint16_t check = checks_[slot];
    if (check == Empty) checks_[slot] = Vacant;
    if (check == Empty || check == Reserved) continue;
    const uint32_t pixel = check & 0xFF, distance = check >> 8;
    const uint32_t parent = ParentOf((slot - distance) & Mask, pixel);
    cells_[Cell(parent, pixel)] = static_cast<uint16_t>(slot + 1);
    used_.push_back(Cell(parent, pixel));
  }
  direct_ = true;
}

// The table never fills: at most 4089 strings and 256 roots in 65536 slots.
uint32_t TLzwStringTable::FreeSlot() {
  while (checks_[cursor_] != Vacant) cursor_ = (cursor_ + 1) & Mask;
  return cursor_;
}

}  // namespace tw
