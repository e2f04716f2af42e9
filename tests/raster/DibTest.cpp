/*
 * Checks helpers of the DIB module: row sizes rounded up to a bit alignment with overflow reported
 * as EOutOfMemory, the 216-entry palette and in-place palette reordering, and the errors
 * CheckSystemHandle raises for a null handle.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "raster/Bitmap.h"
#include "raster/DIB.h"
#include "raster/Errors.h"

namespace tw {
namespace {

TEST(Dib, AlignedRowBytes) {
  struct Case {
    int64_t pixels;
    int bits, alignment;
    int64_t bytes;
  } cases[] = {{0, 24, 32, 0},  {1, 1, 32, 4}, {32, 1, 32, 4},   {33, 1, 32, 8},
               {3, 24, 32, 12}, {5, 8, 16, 6}, {127, 4, 32, 64}, {INT_MAX, 32, 32, 8589934588}};
  // Pixels times bits round up to the alignment: 33 one-bit pixels are 33 bits, rounded to 64, so
  // 8 bytes; INT_MAX 32-bit pixels give a size beyond 32 bits.
  for (const Case& c : cases)
    EXPECT_EQ(AlignedRowBytes(c.pixels, c.bits, c.alignment), c.bytes) << c.pixels;
  // INT64_MAX / 4 pixels of 32 bits overflow 64-bit arithmetic.
  EXPECT_THROW(AlignedRowBytes(INT64_MAX / 4, 32, 32), EOutOfMemory);
}

TEST(Dib, PaletteHelpers) {
  const PaletteRef netscape = NetscapePalette();
  ASSERT_EQ(netscape->size(), 216u);
  // Entry 36 * 1 + 6 * 2 + 3 = 51 holds 51, 102, 153, each of the digits 1, 2, 3 times 51.
  EXPECT_EQ((*netscape)[36 * 1 + 6 * 2 + 3], (TPaletteEntry{51, 102, 153, 0}));
  EXPECT_NE(NetscapePalette(), netscape);  // a new palette each time

  TPaletteEntry entries[2] = {{1, 2, 3, 9}, {4, 5, 6, 7}};
  // Works in place: first and third bytes swap and the fourth is cleared.
  PaletteToColorTable(entries, 2);
  EXPECT_EQ(entries[0], (TPaletteEntry{3, 2, 1, 0}));
  EXPECT_EQ(entries[1], (TPaletteEntry{6, 5, 4, 0}));
}

TEST(Dib, CheckSystemHandle) {
  int value = 0;
  EXPECT_EQ(CheckSystemHandle(&value), &value);
  // errno 0 selects the generic message; a set errno is reported as its strerror text.
  errno = 0;
  try {
    CheckSystemHandle(static_cast<int*>(nullptr));
    FAIL();
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Out of system resources");
  }
  errno = ENOMEM;
  try {
    CheckSystemHandle(static_cast<int*>(nullptr));
    FAIL();
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(std::string(e.what()), std::strerror(ENOMEM));
  }
}

}  // namespace
}  // namespace tw
