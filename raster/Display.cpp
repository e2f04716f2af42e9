/*
 * Keeps the display depth in one relaxed atomic, readable from any thread; it starts at 32.
 */
#include "raster/Display.h"

#include <atomic>

namespace tw {

namespace {
std::atomic<int> displayBits{32};
}

int DisplayBitsPerPixel() {
  return displayBits.load(std::memory_order_relaxed);
}
void SetDisplayBitsPerPixel(int bits) {
  displayBits.store(bits, std::memory_order_relaxed);
}

}  // namespace tw
