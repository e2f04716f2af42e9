// Files whose headers claim far more than their data holds: each ends quickly
// with its expected outcome and little memory, measured in a child process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/jpeg/JpegTestSupport.h"
#include "tests/raster/BmpBuilder.h"
#include "tests/support/ChildRun.h"

namespace tw::test {
namespace {

// Generous for a loaded machine: only a hang or a pass over the claimed size
// could come near them.
constexpr double kCpuSeconds = 5;
constexpr long kGrowthKiB = 256 * 1024;
constexpr double kWallSeconds = 60;

std::vector<uint8_t> RleBmp(int width, int height, uint16_t bits) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  s.bitCount = bits;
  s.compression = bits == 8 ? 1 : 2;
  s.colors = {{0, 0, 255}, {0, 255, 0}};
  s.colorsUsed = 2;
  s.pixels = {4, 1, 0, 0, 0, 1};  // a run of four, end of line, end of picture
  return BuildBmp(s);
}

std::vector<uint8_t> EmptyBmp24(int width, int height) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  return BuildBmp(s);
}

std::vector<uint8_t> Jpeg(int width, int height, bool progressive) {
  TBitmap source;
  Fill24(source, 16, 16, Ramp);
  TJPEGImage jpeg;
  jpeg.Settings.ProgressiveEncoding = progressive;
  jpeg.Assign(&source);
  TMemoryStream out;
  jpeg.SaveToStream(out);
  std::vector<uint8_t> bytes = out.CopyBytes();
  SetFrameSize(bytes, width, height);
  return bytes;
}

// The last scan repeated until the file has `scans` of them.
std::vector<uint8_t> WithScans(std::vector<uint8_t> bytes, int scans) {
  size_t last = std::string::npos;
  int count = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last = i, ++count;
  const size_t end = bytes.size() - 2;  // the end-of-image marker
  const std::vector<uint8_t> scan(bytes.begin() + long(last), bytes.begin() + long(end));
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + long(end));
  for (; count < scans; ++count) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

std::string Size(const TBitmap& b) {
  return std::to_string(b.Width()) + " x " + std::to_string(b.Height());
}

std::string LoadBmp(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  TBitmap b;
  b.LoadFromStream(stream);
  return "loaded " + Size(b);
}

std::string DecodeJpeg(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  return "decoded " + Size(jpeg.Bitmap());
}

TEST(HostileInput, EndsQuicklyWithItsOutcomeAndLittleMemory) {
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  };
  const Case cases[] = {
      {"RLE8 BMP claiming 20000 x 20000", [] { return LoadBmp(RleBmp(20000, 20000, 8)); },
       "error: Picture too large: 20000 x 20000 pixels (limit 268 megapixels)"},
      {"24-bit BMP claiming 30000 x 30000, no rows",
       [] { return LoadBmp(EmptyBmp24(30000, 30000)); },
       "error: Picture too large: 30000 x 30000 pixels (limit 268 megapixels)"},
      // Within the limit a short file still loads, its missing pixels index 0.
      {"RLE8 BMP 4096 x 4096 of six bytes", [] { return LoadBmp(RleBmp(4096, 4096, 8)); },
       "loaded 4096 x 4096"},
      // Found by fuzzing: every claimed row was walked although none has a pixel.
      {"RLE4 BMP 0 x 687865856", [] { return LoadBmp(RleBmp(0, 687865856, 4)); },
       "loaded 0 x 687865856"},
      {"JPEG claiming 26000 x 26000, almost no data",
       [] { return DecodeJpeg(Jpeg(26000, 26000, false)); },
       "error: Picture too large: 26000 x 26000 pixels (limit 268 megapixels)"},
      {"progressive JPEG 4096 x 4096, 3000 scans",
       [] { return DecodeJpeg(WithScans(Jpeg(4096, 4096, true), 3000)); },
       "error: Too many JPEG scans (limit 500)"},
      // Right up to the limit a file of many scans still decodes.
      {"progressive JPEG 256 x 256, 500 scans",
       [] { return DecodeJpeg(WithScans(Jpeg(256, 256, true), 500)); }, "decoded 256 x 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = RunInChild(c.run, kWallSeconds);
    ASSERT_TRUE(outcome.finished) << "no outcome within " << kWallSeconds << " s";
    EXPECT_EQ(outcome.result, c.expected);
    EXPECT_LT(outcome.cpuSeconds, kCpuSeconds);
    EXPECT_LT(outcome.peakGrowthKiB, kGrowthKiB);
  }
}

}  // namespace
}  // namespace tw::test
