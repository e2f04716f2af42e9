// The preview's and viewer's loading thread: the latest request wins and an older
// one is never delivered. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/core/PictureLoader.h"
#include "conversion/Convert.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Graphic.h"
#include "raster/Jpeg.h"
#include "tests/app_core/Latch.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;

namespace tw::test {
namespace {

class PictureLoaderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodecs(32);
    folder_ = fs::path(::testing::TempDir()) / ("loader-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Bmp(const std::string& name, int w, int h) const {
    WriteFile(folder_ / name, SmallBmp(w, h));
    return (folder_ / name).string();
  }
  std::string Jpeg(const std::string& name, int w, int h) const {
    TBitmap bitmap;
    bitmap.LoadFromFile(Bmp(name + ".bmp", w, h));
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    jpeg.SaveToFile((folder_ / name).string());
    return (folder_ / name).string();
  }

  fs::path folder_;
};

TEST_F(PictureLoaderThreadTest, OnlyTheLatestRequestIsDelivered) {
  const std::string first = Jpeg("first.jpg", 64, 32), second = Bmp("second.bmp", 9, 7),
                    third = Bmp("third.bmp", 5, 3);
  Latch wakes(true);
  TPictureLoader loader([&] { wakes.Arrive(); });

  // The first decode is held inside the loading thread until the second request
  // is made: its outcome is then no longer wanted.
  Latch decoding;
  loader.Request(first, [&](TPictureSize natural) {
    decoding.Arrive();
    return natural;
  });
  ASSERT_TRUE(decoding.WaitForArrivals(1));
  loader.Request(second, {});
  decoding.Open();
  ASSERT_TRUE(wakes.WaitForArrivals(1));
  std::optional<TPictureLoader::TOutcome> outcome = loader.Take();
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(outcome->failure);
  EXPECT_EQ(outcome->picture.natural, (TPictureSize{9, 7}));
  EXPECT_FALSE(loader.Take());
  EXPECT_FALSE(loader.Pending());
  EXPECT_EQ(wakes.Arrived(), 1);

  // A finished outcome not yet taken is dropped by a newer request, and one
  // still being made by Supersede.
  loader.Request(second, {});
  ASSERT_TRUE(wakes.WaitForArrivals(2));
  loader.Request(third, {});
  EXPECT_TRUE(loader.Pending());
  ASSERT_TRUE(wakes.WaitForArrivals(3));
  outcome = loader.Take();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->picture.natural, (TPictureSize{5, 3}));
  loader.Request(first, {});
  loader.Supersede();
  EXPECT_FALSE(loader.Pending());
  EXPECT_FALSE(loader.Take());
}

TEST_F(PictureLoaderThreadTest, FailuresAndScaledJpegsComeBackAsOutcomes) {
  Latch wakes(true);
  TPictureLoader loader([&] { wakes.Arrive(); });
  const std::string missing = (folder_ / "missing.gif").string();
  loader.Request(missing, {});
  ASSERT_TRUE(wakes.WaitForArrivals(1));
  std::optional<TPictureLoader::TOutcome> outcome = loader.Take();
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->failure);
  EXPECT_FALSE(outcome->picture.graphic);
  try {
    std::rethrow_exception(outcome->failure);
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }

  // Shown at a quarter: decoded at a quarter, the natural size kept.
  loader.Request(Jpeg("photo.jpg", 400, 200), [](TPictureSize natural) {
    return TPictureSize{natural.width / 4, natural.height / 4};
  });
  ASSERT_TRUE(wakes.WaitForArrivals(2));
  outcome = loader.Take();
  ASSERT_TRUE(outcome && outcome->picture.graphic);
  EXPECT_EQ(outcome->picture.natural, (TPictureSize{400, 200}));
  auto& jpeg = dynamic_cast<TJPEGImage&>(*outcome->picture.graphic);
  EXPECT_EQ(jpeg.Bitmap().Width(), 100);
}

}  // namespace
}  // namespace tw::test
