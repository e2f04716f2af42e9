// A picture file may be far larger than the picture in it (a sparse file, a tail of
// junk): reading it costs what the picture needs, and a file larger than any
// picture within the limits is refused by its size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/Convert.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"
#include "tests/support/ChildRun.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Encoded(tw::TGraphic& graphic) {
  tw::TBitmap raster;
  tw::TMemoryStream bmp(tw::test::SmallBmp(64, 48, true));
  raster.LoadFromStream(bmp);
  graphic.Assign(&raster);
  tw::TMemoryStream out;
  graphic.SaveToStream(out);
  return out.CopyBytes();
}

// bytes, then zeros up to size, without writing them (a sparse file).
void WriteSparse(const fs::path& path, const std::vector<uint8_t>& bytes, uint64_t size) {
  tw::test::WriteFile(path, bytes);
  fs::resize_file(path, size);
}

class InputMemory : public ::testing::Test {
 protected:
  void SetUp() override { tw::InitCodecs(32); }
  tw::test::ScratchFolder scratch;
};

// A GIF whose frame is followed by 64 MiB of zero bytes where the trailer should
// be, and a JPEG followed by 256 MiB after its end: both decode, and the memory
// they cost stays near what their small pictures need.
TEST_F(InputMemory, LargeFileSmallPictureCostsThePicture) {
  tw::TGIFImage gifCodec;
  std::vector<uint8_t> gif = Encoded(gifCodec);
  ASSERT_EQ(gif.back(), 0x3B);
  gif.pop_back();  // the reader walks every zero byte in search of the next block
  tw::TJPEGImage jpegCodec;
  const std::vector<uint8_t> jpeg = Encoded(jpegCodec);
  WriteSparse(scratch.Path() / "a.gif", gif, uint64_t{64} << 20);
  WriteSparse(scratch.Path() / "a.jpg", jpeg, uint64_t{256} << 20);

  for (const char* name : {"a.gif", "a.jpg"}) {
    const std::string path = (scratch.Path() / name).string();
    const tw::test::ChildOutcome run = tw::test::RunInChild(
        [&] {
          tw::TBitmap raster;
          if (std::string(name) == "a.gif") {
            tw::TGIFImage image;
            image.SetLoadScope(tw::TGIFLoadScope::FirstFrame);
            image.LoadFromFile(path);
            raster.Assign(&image);
          } else {
            tw::TJPEGImage image;
            image.LoadFromFile(path);
            raster.Assign(&image);
          }
          return std::to_string(raster.Width()) + "x" + std::to_string(raster.Height());
        },
        120);
    ASSERT_TRUE(run.finished) << name;
    EXPECT_EQ(run.result, "64x48") << name;
    EXPECT_LT(run.peakGrowthKiB, 16 * 1024) << name;
  }
}

// Files no picture within the limits can fill are refused by their size, at once:
// a whole file past the limit, and a JPEG whose coded data runs on far past what
// its 16 x 16 frame can need.
TEST_F(InputMemory, FilesLargerThanAnyPictureWithinTheLimitsAreRefused) {
  const uint64_t limit = tw::InputByteLimit();
  ASSERT_EQ(limit, uint64_t{4} << 30);
  tw::TGIFImage gifCodec;
  tw::TJPEGImage jpegCodec;
  const std::vector<uint8_t> jpegStart = {
      0xFF, 0xD8,                                         // SOI
      0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0,  // SOF0 16 x 16, 1 component
      0xFF, 0xDA, 0, 8,  1, 1, 0,  0, 63, 0};             // SOS, then coded zeros
  struct Case {
    const char* name;
    std::vector<uint8_t> start;
    uint64_t size;
    std::string message;
  };
  const Case cases[] = {
      {"huge.gif", Encoded(gifCodec), limit + 1,
       "File too large for a picture within the limits: 4097 MiB (limit 4096 MiB)"},
      {"huge.jpg", Encoded(jpegCodec), limit + 1,
       "File too large for a picture within the limits: 4097 MiB (limit 4096 MiB)"},
      {"runs-on.jpg", jpegStart, uint64_t{80} << 20,
       "File too large for a picture within the limits: 80 MiB (limit 65 MiB)"},
  };
  for (const Case& c : cases) {
    const fs::path path = scratch.Path() / c.name;
    WriteSparse(path, c.start, c.size);
    const tw::test::ChildOutcome run = tw::test::RunInChild(
        [&] {
          const tw::BatchItem item{scratch.Path(), c.name};
          tw::ConvertItem(item,
                          fs::path(c.name).extension() == ".gif" ? tw::TargetFormat::Jpeg
                                                                 : tw::TargetFormat::Gif,
                          nullptr);
          return std::string("converted");
        },
        60);
    ASSERT_TRUE(run.finished) << c.name;
    EXPECT_EQ(run.result, "error: " + c.message) << c.name;
    EXPECT_LT(run.peakGrowthKiB, 96 * 1024) << c.name;
  }
}

}  // namespace
