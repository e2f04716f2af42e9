/*
 * Writes a JPEG cut to three quarters of its encoded length into a new temporary folder, converts
 * it to GIF through RunConvert with a host that records reader warnings, and checks that the
 * output still appears and that the library's two warnings arrive in order.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "conversion/Convert.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/conversion/FakeHost.h"

namespace fs = std::filesystem;

namespace {

struct WarningHost : tw::test::FakeHost {
  std::vector<std::string> warnings;
  // Only the file name is kept, so the expected strings do not depend on the temporary folder's
  // random path.
  void ReaderWarning(const fs::path& input, const std::string& message) override {
    warnings.push_back(input.filename().string() + ": " + message);
  }
};

// A JPEG cut short converts as far as its data goes, and the library's warning
// reaches the front (the command line prints it with --verbose).
TEST(ReaderWarning, TruncatedJpegConvertsWithTheLibrarysWarning) {
  tw::InitCodecs(32);
  // mkdtemp fills in the trailing XXXXXX in place, so pattern holds the new folder's path
  // afterwards.
  char pattern[] = "/tmp/tarnwick-warning-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;

  tw::TBitmap raster;
  raster.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  raster.SetSize(32, 32);
  for (int y = 0; y < 32; ++y) {
    uint8_t* row = raster.ScanLine(y);
    for (int i = 0; i < 32 * 3; ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 5);
  }
  tw::TJPEGImage jpeg;
  jpeg.Assign(&raster);
  tw::TMemoryStream encoded;
  jpeg.SaveToStream(encoded);
  const std::span<const uint8_t> bytes = encoded.Bytes();
  // Dropping the last quarter removes the end marker and part of the coded data.
  std::ofstream(dir / "cut.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() * 3 / 4));

  WarningHost host;
  host.folder = dir;
  host.target = tw::TargetFormat::Gif;
  host.items = {{"cut.jpg", true}};
  tw::RunConvert(host);
  EXPECT_TRUE(fs::exists(dir / "converted/cut.jpg.gif"));
  EXPECT_EQ(host.warnings, (std::vector<std::string>{
                               "cut.jpg: Premature end of JPEG file",
                               "cut.jpg: Corrupt JPEG data: premature end of data segment"}));
  fs::remove_all(dir);
}

}  // namespace
