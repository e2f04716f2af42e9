// The window's batch thread: progress as files finish, cancellation, and a program
// that ends while a save is under way. These run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/BackgroundBatch.h"
#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"
#include "tests/app_core/Latch.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;

namespace tw::test {
namespace {

using namespace std::chrono_literals;

// A death test's child runs the test again from the start in a new process: it
// finds the parent's folder here instead of making one of its own.
constexpr const char* kFolderVariable = "TARNWICK_TEST_BATCH_FOLDER";

class BackgroundBatchThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodecs(32);
    if (const char* inherited = std::getenv(kFolderVariable)) {
      folder_ = inherited;
      return;
    }
    owner_ = true;
    folder_ = fs::path(::testing::TempDir()) / ("bgbatch-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "converted");
    ::setenv(kFolderVariable, folder_.c_str(), 1);
  }
  void TearDown() override {
    if (!owner_) return;
    ::unsetenv(kFolderVariable);
    fs::remove_all(folder_);
  }

  std::vector<BatchItem> Bmps(int count) const {
    std::vector<BatchItem> items;
    for (int i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i) + ".bmp";
      WriteFile(folder_ / name, SmallBmp(9, 7));
      items.push_back({folder_, name});
    }
    return items;
  }

  fs::path folder_;
  bool owner_ = false;
};

TEST_F(BackgroundBatchThreadTest, ReportsEachFinishedFileAndStopsStartingWhenCancelled) {
  Latch gate;
  std::atomic<int> wakes{0};
  ParallelBatchOptions options;
  options.jobs = 2;
  options.convert = [&](const BatchItem& item, TargetFormat target, const ItemWarningSink& warn) {
    gate.Arrive();
    return ConvertItem(item, target, warn);
  };
  auto owned = std::make_unique<TBackgroundBatch>(Bmps(6), options, [&] { ++wakes; });
  TBackgroundBatch& batch = *owned;
  ASSERT_TRUE(gate.WaitForArrivals(2));
  EXPECT_EQ(batch.Finished(), 0u);
  EXPECT_FALSE(batch.Done());

  batch.Cancel();
  gate.Open();
  ASSERT_TRUE(batch.WaitFor(10s));
  EXPECT_EQ(gate.Arrived(), 2);
  EXPECT_EQ(batch.Finished(), 2u);
  const ParallelBatchResult& result = batch.Result();
  EXPECT_EQ(result.converted, 2u);
  EXPECT_EQ(result.notStarted, 4u);
  EXPECT_FALSE(result.anyFailed);
  // Once per finished file and once at the end (which may come just after Done).
  owned.reset();
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_TRUE(fs::exists(folder_ / "converted/p0.bmp.jpg"));
  EXPECT_FALSE(fs::exists(folder_ / "converted/p5.bmp.jpg"));
}

TEST_F(BackgroundBatchThreadTest, AnEmptyBatchEndsAndSaysSo) {
  std::atomic<int> wakes{0};
  {
    TBackgroundBatch batch({}, {}, [&] { ++wakes; });
    ASSERT_TRUE(batch.WaitFor(10s));
    EXPECT_EQ(batch.Result().converted, 0u);
  }
  EXPECT_EQ(wakes.load(), 1);
}

// A picture whose encoding writes a little, then never ends: a save in progress.
class EndlessSave : public TBitmap {
 public:
  explicit EndlessSave(Latch& gate) : gate_(gate) {}
  void SaveToStream(TStream& stream) override {
    const char partial[] = "partial picture";
    stream.Write(partial, sizeof partial);
    gate_.Arrive();
  }

 private:
  Latch& gate_;
};

// The window closes while a file is half written: after the grace the process
// ends at once, and neither the temporary file nor a partial output stays; the
// older output is as it was.
TEST_F(BackgroundBatchThreadTest, EndingDuringASaveLeavesNoTemporaryAndNoPartialOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path old = folder_ / "converted/p0.bmp.jpg";
  WriteFile(old, {'o', 'l', 'd'});
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless temporary" : "named temporary");
    EXPECT_EXIT(
        {
          UseNamelessTemporaries(nameless);
          Latch gate;
          ParallelBatchOptions options;
          options.convert = [&](const BatchItem& item, TargetFormat, const ItemWarningSink&) {
            EndlessSave picture(gate);
            SaveAtomically(picture, item.folder / "converted" / (item.name + ".jpg"));
            return ItemResult{};
          };
          TBackgroundBatch batch(Bmps(2), options, nullptr);
          gate.WaitForArrivals(1);
          batch.FinishOrExit(50ms, 0);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_ / "converted"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"p0.bmp.jpg"});
    EXPECT_EQ(ReadFile(old), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

}  // namespace
}  // namespace tw::test
