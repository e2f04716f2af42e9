// Every BMP of the third-party corpus against its reference decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "tests/support/Corpus.h"

namespace tw {
namespace {

// Files the corpus marks as rejected that this reader decodes on purpose,
// with the behaviour that decides it.
const std::set<std::string> kDecodedRejects = {
    // Pixel values with no palette entry are converted as black.
    "bmp/bmpsuite/b/pal8badindex.bmp",
    // Fields a converter has no use for: resolution, file size, and the
    // image-size field of uncompressed rows (the rows' own size is read).
    "bmp/bmpsuite/b/baddens1.bmp",
    "bmp/bmpsuite/b/baddens2.bmp",
    "bmp/bmpsuite/b/badfilesize.bmp",
    "bmp/bmpsuite/b/badbitssize.bmp",
    // Runs and deltas past the row and raster ends are clipped.
    "bmp/bmpsuite/b/badrle.bmp",
    "bmp/bmpsuite/b/badrlebis.bmp",
    "bmp/bmpsuite/b/badrleter.bmp",
    "bmp/bmpsuite/b/badrle4.bmp",
    "bmp/bmpsuite/b/badrle4bis.bmp",
    "bmp/bmpsuite/b/badrle4ter.bmp",
};

// Channels wider than 8 bits are scaled as round(v * 255 / (2^n - 1)) like the
// narrow ones; the suite's pictures for such files were not made from one
// formula (some values truncate, some round), so they match within one level.
int ChannelTolerance(const std::string& features) {
  const auto at = features.find("masks=");
  if (at == std::string::npos) return 0;
  int widest = 0, number = 0;
  for (size_t i = at + 6; i < features.size() && features[i] != ','; ++i) {
    if (features[i] >= '0' && features[i] <= '9') {
      number = number * 10 + (features[i] - '0');
    } else {
      widest = std::max(widest, number);
      number = 0;
    }
  }
  return std::max(widest, number) > 8 ? 1 : 0;
}

// Compares the raster with a reference, where the alpha reference (if any) is
// above 0. Returns the number of differing pixels.
int CountDifferences(const TBitmap& b, const test::RefImage& ref, const test::RefImage* alpha,
                     int tolerance) {
  auto near = [tolerance](int got, int want) { return std::abs(got - want) <= tolerance; };
  int diffs = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (alpha && alpha->At(x, y)[0] == 0) continue;
      const uint8_t* want = ref.At(x, y);
      const TColor got = b.PixelColor(x, y);
      if (!near(int(ColorRed(got)), want[0]) || !near(int(ColorGreen(got)), want[1]) ||
          !near(int(ColorBlue(got)), want[2]))
        ++diffs;
    }
  return diffs;
}

TEST(BmpCorpus, EveryFileDecodesToItsReferenceOrFailsCleanly) {
  const auto rows = test::LoadManifest("bmp");
  ASSERT_GT(rows.size(), 90u);
  int decoded = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " (" + row.expect + ")");
    TBitmap b;
    std::string failure;
    try {
      b.LoadFromFile(row.path);
    } catch (const Exception& e) {
      failure = e.what();
    }
    const bool mustFail = row.expect == "reject" && !kDecodedRejects.count(row.name);
    if (mustFail) {
      EXPECT_FALSE(failure.empty()) << "decoded a file that must be refused";
      continue;
    }
    if (!failure.empty()) {
      EXPECT_NE(row.expect, "accept") << failure;
      continue;
    }
    ++decoded;
    if (row.ref.empty()) continue;
    test::RefImage ref;
    ASSERT_TRUE(ref.Load(row.ref));
    ASSERT_EQ(b.Width(), ref.width);
    ASSERT_EQ(b.Height(), ref.height);
    test::RefImage alpha;
    const std::string base = row.ref.substr(0, row.ref.size() - 4);
    const bool hasAlpha = alpha.Load(base + ".alpha.pgm");
    int diffs =
        CountDifferences(b, ref, hasAlpha ? &alpha : nullptr, ChannelTolerance(row.features));
    test::RefImage black;
    if (diffs != 0 && black.Load(base + ".alt-black.ppm"))
      diffs = CountDifferences(b, black, nullptr, 0);
    EXPECT_EQ(diffs, 0);
  }
  EXPECT_GT(decoded, 40);
}

}  // namespace
}  // namespace tw
