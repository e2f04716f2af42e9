/*
 * Checks three palettes: the order of the 216-colour web cube, the 256-entry halftone palette that
 * starts with that cube, and the cube followed by a caller's tail entries.
 */
#include "raster/WebPalette.h"

#include <gtest/gtest.h>

#include "raster/DIB.h"
#include "raster/PixelFormats.h"

namespace tw {
namespace {

// Matches one entry's colour and also requires its Flags to be zero.
bool Same(const TPaletteEntry& e, int r, int g, int b) {
  return e.Red == r && e.Green == g && e.Blue == b && e.Flags == 0;
}

TEST(WebPalette, CubeOrderAndEachPaletteTail) {
  const TLogPalette cube = *NetscapePalette();
  ASSERT_EQ(cube.size(), 216u);
  EXPECT_TRUE(Same(cube[0], 0, 0, 0));
  EXPECT_TRUE(Same(cube[1], 0, 0, 51));   // blue varies fastest
  EXPECT_TRUE(Same(cube[6], 0, 51, 0));   // then green
  EXPECT_TRUE(Same(cube[36], 51, 0, 0));  // then red
  EXPECT_TRUE(Same(cube[215], 255, 255, 255));

  const TLogPalette halftone = *HalftonePalette();
  ASSERT_EQ(halftone.size(), 256u);
  // The halftone palette repeats the whole cube in the same order. Its last 40 entries run from
  // (6,6,6) at 216 to (249,249,249) at 255.
  EXPECT_TRUE(
      std::equal(cube.begin(), cube.end(), halftone.begin(),
                 [](const auto& a, const auto& b) { return Same(b, a.Red, a.Green, a.Blue); }));
  EXPECT_TRUE(Same(halftone[216], 6, 6, 6));
  EXPECT_TRUE(Same(halftone[255], 249, 249, 249));

  const TPaletteEntry tail[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  // The tail goes after the cube, so 216 + 2 gives 218 entries and the last one is the second tail
  // entry.
  const TLogPalette withTail = WebCubeEntries(tail);
  ASSERT_EQ(withTail.size(), 218u);
  EXPECT_TRUE(Same(withTail[217], 4, 5, 6));
}

}  // namespace
}  // namespace tw
