#include "gif/LzwStringTable.h"

#include <cassert>
#include <memory>

#include "raster/Errors.h"

namespace tw {

namespace {

constexpr size_t DirectCells = size_t{4096} * 256;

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
