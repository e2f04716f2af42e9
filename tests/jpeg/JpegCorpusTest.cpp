// Every JPEG of the conformance corpus against its expected outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "tests/support/Corpus.h"

namespace tw::test {
namespace {

// Decodes a file; the failure's message when one of our exceptions is raised.
std::optional<std::string> DecodeFile(const std::string& path, TBitmap& out) {
  try {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    out.Assign(&jpeg);
    return std::nullopt;
  } catch (const Exception& e) {
    return std::string(e.what());
  }
}

// Colour files compare their BGR rows with the reference exactly: the references
// come from the same library version with the float DCT we decode with. Grey
// files decode through the 236-colour quantiser, so their palette colours are
// compared with the reference quantised the same way (.q236.pgm).
std::string CompareWithReference(const TBitmap& raster, const std::string& refPath) {
  const bool gray = refPath.ends_with(".pgm");
  const std::string path = gray ? refPath.substr(0, refPath.size() - 4) + ".q236.pgm" : refPath;
  RefImage ref;
  if (!ref.Load(path)) return "cannot read reference " + path;
  if (raster.Width() != ref.width || raster.Height() != ref.height)
    return "size " + std::to_string(raster.Width()) + "x" + std::to_string(raster.Height());
  const TRasterFormat format = gray ? TRasterFormat::rf8Bit : TRasterFormat::rf24Bit;
  if (raster.PixelFormat() != format) return "unexpected pixel format";
  TLogPalette palette;
  if (gray) {
    if (!raster.Palette() || raster.Palette()->size() > 236) return "grey palette above 236";
    palette = *raster.Palette();
    for (const TPaletteEntry& e : palette)
      if (e.Red != e.Green || e.Green != e.Blue) return "palette entry not grey";
  }
  for (int y = 0; y < ref.height; ++y) {
    const uint8_t* row = raster.ConstScanLine(y);
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* want = ref.At(x, y);
      uint8_t got[3];
      if (gray) {
        if (row[x] >= palette.size()) return "index outside the palette";
        const TPaletteEntry& e = palette[row[x]];
        got[0] = e.Red, got[1] = e.Green, got[2] = e.Blue;
      } else {
        got[0] = row[3 * x + 2], got[1] = row[3 * x + 1], got[2] = row[3 * x];
      }
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2])
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
    }
  }
  return "";
}

TEST(JpegCorpus, EveryFileMeetsItsExpectation) {
  const auto rows = LoadManifest("jpeg");
  ASSERT_GT(rows.size(), 250u);
  int decoded = 0;
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.name + " (" + row.expect + ")");
    TBitmap raster;
    const std::optional<std::string> failure = DecodeFile(row.path, raster);
    if (row.expect == "reject") {
      EXPECT_TRUE(failure.has_value()) << "decoded a file that must fail";
      continue;
    }
    if (failure) {
      EXPECT_EQ(row.expect, "optional") << "failed: " << *failure;
      continue;
    }
    ++decoded;
    if (!row.ref.empty()) {
      EXPECT_EQ(CompareWithReference(raster, row.ref), "");
    }
  }
  EXPECT_GT(decoded, 220);
}

}  // namespace
}  // namespace tw::test
