// The web-palette reduction with error diffusion, against Floyd-Steinberg written
// out plainly: each error split 7/16 ahead, 3/16 below behind, 5/16 below, 1/16
// below ahead, in the direction of a serpentine walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gif/ColorReduction.h"
#include "gif/NetscapeColorLookup.h"
#include "raster/Bitmap.h"

namespace {

using tw::TBitmap;

// Reference walks each row in a serpentine, with even rows going left to right and odd rows right
// to left. Each pixel's owed sixteenths are rounded and added, the clamped colour is matched in
// the web palette, and the unclamped remainder is pushed to four neighbours, so it can be compared
// index for index with the library.
std::vector<uint8_t> Reference(const TBitmap& source) {
  const int w = source.Width(), h = source.Height();
  const tw::TNetscapeColorLookup lookup;
  // Sixteenths of error owed to each pixel, per channel (red, green, blue).
  std::vector<int> owed(size_t(w) * (h + 1) * 3, 0);
  std::vector<uint8_t> indices(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const int d = y % 2 == 0 ? 1 : -1;
    for (int i = 0, x = d > 0 ? 0 : w - 1; i < w; ++i, x += d) {
      const uint8_t* bgr = source.ConstScanLine(y) + x * 3;
      // Scan lines hold blue, green, red, so the bytes are reversed into red, green, blue order.
      const int input[3] = {bgr[2], bgr[1], bgr[0]};
      int wanted[3], clamped[3];
      for (int c = 0; c < 3; ++c) {
        const int sixteenths = owed[(size_t(y) * w + x) * 3 + c] + 8;
        // Computes floor((owed + 8) / 16), which is owed/16 rounded to nearest with halves going
        // up. C++ division truncates toward zero, so negatives take the other branch. For example,
        // owed -9 gives sixteenths -1, so the value is -((15 + 1) / 16) = -1, not 0.
        wanted[c] = input[c] + (sixteenths >= 0 ? sixteenths / 16 : -((15 - sixteenths) / 16));
        clamped[c] = std::clamp(wanted[c], 0, 255);
      }
      const tw::TColorMatch m =
          lookup.MatchColor(uint8_t(clamped[0]), uint8_t(clamped[1]), uint8_t(clamped[2]));
      indices[size_t(y) * w + x] = m.Index;
      const int chosen[3] = {m.Red, m.Green, m.Blue};
      for (int c = 0; c < 3; ++c) {
        const int e = wanted[c] - chosen[c];
        const auto give = [&](int gx, int gy, int weight) {
          // A share aimed past the left or right edge is dropped, not redistributed. For a 1-wide
          // image, only the 5/16 share straight below survives.
          if (gx >= 0 && gx < w) owed[(size_t(gy) * w + gx) * 3 + c] += weight * e;
        };
        give(x + d, y, 7);
        give(x - d, y + 1, 3);
        give(x, y + 1, 5);
        give(x + d, y + 1, 1);
      }
    }
  }
  return indices;
}

TEST(DitheredReduction, MatchesFloydSteinbergWrittenOutPlainly) {
  // Noise over a ramp, with stretches at 0 and 255 where clamping comes in.
  for (auto [w, h] : {std::pair{37, 23}, {1, 9}, {9, 1}}) {
    TBitmap source;
    source.SetPixelFormat(tw::TRasterFormat::rf24Bit);
    source.SetSize(w, h);
    // Each size starts the generator from the same seed, so every run builds the same pictures.
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w * 3; ++x) {
        seed = seed * 1103515245u + 12345u;
        // The ramp spans -20 to 279 before noise. Noise from seed >> 28 is 0..15, minus 8, giving
        // -8..7. Values below 0 or above 255 clamp, which produces the flat stretches.
        const int ramp = (x * 11 + y * 29) % 300 - 20;
        // x runs over bytes, not pixels, so each of the three channels gets its own ramp step and
        // noise.
        source.ScanLine(y)[x] = uint8_t(std::clamp(ramp + int(seed >> 28) - 8, 0, 255));
      }
    const auto reduced = tw::ReduceToNetscapePalette(source, true);
    ASSERT_EQ(reduced->PixelFormat(), tw::TRasterFormat::rf8Bit);
    EXPECT_EQ(reduced->Palette(), tw::NetscapeColorTable());
    // The reference reads the same source bitmap, which the reduction must not have altered for
    // the comparison to hold.
    const std::vector<uint8_t> expected = Reference(source);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(reduced->ConstScanLine(y)[x], expected[size_t(y) * w + x])
            << w << "x" << h << " at " << x << "," << y;
  }
}

}  // namespace
