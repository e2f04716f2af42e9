// Parallel batches in one process: the same outputs for any number of threads,
// and the first failure in the items' order whichever thread meets it. These run
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "conversion/Convert.h"
#include "conversion/ParallelBatch.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/PictureThreads.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

struct Recorder : tw::ParallelBatchObserver {
  std::vector<size_t> converted, skipped;
  std::map<size_t, std::string> failed;
  uint64_t pixels = 0;
  void FileConverted(size_t index, uint64_t p) override {
    converted.push_back(index);
    pixels += p;
  }
  void FileSkipped(size_t index) override { skipped.push_back(index); }
  void FileFailed(size_t index, const tw::BatchFailure& failure) override {
    failed[index] = failure.message;
  }
};

const fs::path kCorpus = TARNWICK_CORPUS_DIR;

// BMPs, GIFs (one animated, one transparent) and JPEGs (colour, grey, progressive).
void MakeMixedInputs(const fs::path& folder) {
  WriteFile(folder / "a.bmp", SmallBmp(61, 47, true));
  WriteFile(folder / "b.BMP", SmallBmp(7, 5));
  WriteFile(folder / "c.bmp", SmallBmp(128, 96, true));
  const fs::path gifs = kCorpus / "gif/peterdn-gif-test-suite/gifs";
  fs::copy_file(gifs / "animated_loop.gif", folder / "d.gif");
  fs::copy_file(gifs / "static_transparent.gif", folder / "e.GIF");
  const fs::path jpegs = kCorpus / "jpeg/libjpeg-turbo";
  fs::copy_file(jpegs / "testorig.jpg", folder / "f.jpg");
  fs::copy_file(jpegs / "testimggray.jpg", folder / "g.JPG");
  fs::copy_file(jpegs / "testimgp.jpg", folder / "h.jpg");
}

std::vector<tw::BatchItem> ItemsOf(const fs::path& folder) {
  std::vector<tw::BatchItem> items;
  for (const std::string& name : tw::test::Names(folder))
    if (name != "converted") items.push_back({folder, name});
  return items;
}

TEST(ParallelBatchThreadTest, OutputsAreTheSameForAnyNumberOfThreads) {
  if (!fs::exists(kCorpus / "gif")) GTEST_SKIP() << "no corpus";
  tw::InitCodecs(32);
  tw::test::ScratchFolder scratch;
  std::map<int, fs::path> folders;
  for (int jobs : {1, 4}) {
    const fs::path folder = scratch.Path() / ("jobs" + std::to_string(jobs));
    fs::create_directory(folder);
    MakeMixedInputs(folder);
    const std::vector<tw::BatchItem> items = ItemsOf(folder);
    for (tw::TargetFormat target : {tw::TargetFormat::Jpeg, tw::TargetFormat::Gif}) {
      Recorder recorder;
      const tw::ParallelBatchResult result =
          tw::RunParallelBatch(items, {target, jobs, false}, recorder);
      EXPECT_FALSE(result.anyFailed) << recorder.failed.begin()->second;
      // JPEG: 3 BMPs and 2 GIFs convert, 3 JPEGs stay; GIF: 3 BMPs and 3 JPEGs, 2 GIFs stay.
      EXPECT_EQ(result.converted, target == tw::TargetFormat::Jpeg ? 5u : 6u);
      EXPECT_EQ(result.skipped + result.converted, items.size());
      EXPECT_EQ(recorder.converted.size(), result.converted);
      EXPECT_GT(recorder.pixels, 0u);
    }
    folders[jobs] = folder / "converted";
  }
  const std::vector<std::string> names = tw::test::Names(folders[1]);
  EXPECT_EQ(names.size(), 11u);
  EXPECT_EQ(tw::test::Names(folders[4]), names);
  for (const std::string& name : names)
    EXPECT_EQ(tw::test::ReadFile(folders[1] / name), tw::test::ReadFile(folders[4] / name)) << name;
}

TEST(ParallelBatchThreadTest, FirstFailureInItemOrderStopsNewFiles) {
  tw::InitCodecs(32);
  tw::test::ScratchFolder scratch;
  const fs::path& folder = scratch.Path();
  std::vector<uint8_t> jpegBytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  jpegBytes.resize(64, 0);
  WriteFile(folder / "00-slow.bmp", SmallBmp(400, 300, true));
  WriteFile(folder / "01-bad.gif", jpegBytes);
  WriteFile(folder / "02-bad.bmp", {'B', 'M', 1, 2, 3});
  for (char c = 'a'; c < 'j'; ++c)
    WriteFile(folder / (std::string("1") + c + "-ok.bmp"), SmallBmp(9, 9));
  const std::vector<tw::BatchItem> items = ItemsOf(folder);
  ASSERT_EQ(items[1].name, "01-bad.gif");

  Recorder stop;
  const tw::ParallelBatchResult first =
      tw::RunParallelBatch(items, {tw::TargetFormat::Jpeg, 3, false}, stop);
  ASSERT_TRUE(first.anyFailed);
  EXPECT_EQ(first.firstFailedIndex, 1u);
  EXPECT_EQ(first.firstFailure.message, "Invalid GIF signature");
  // The file running beside the failure finishes and keeps its output; after the
  // failure no new file starts, so not every file was tried.
  EXPECT_TRUE(fs::exists(folder / "converted/00-slow.bmp.jpg"));
  EXPECT_GT(first.notStarted, 0u);
  EXPECT_EQ(first.converted + first.failed + first.skipped + first.notStarted, items.size());
  EXPECT_EQ(tw::test::Names(folder / "converted").size(), first.converted);

  Recorder all;
  const tw::ParallelBatchResult keepGoing =
      tw::RunParallelBatch(items, {tw::TargetFormat::Jpeg, 3, true}, all);
  EXPECT_EQ(keepGoing.failed, 2u);
  EXPECT_EQ(keepGoing.converted, items.size() - 2);
  EXPECT_EQ(keepGoing.notStarted, 0u);
  EXPECT_EQ(keepGoing.firstFailedIndex, 1u);
  EXPECT_EQ(all.failed, (std::map<size_t, std::string>{{1, "Invalid GIF signature"},
                                                       {2, "Stream read error"}}));
}

// Outputs wait to reach the disk in groups, but not behind a slow picture: a file
// done before it is in place and reported while the slow one still converts.
TEST(ParallelBatchThreadTest, AFinishedFileIsReportedWhileTheNextOneIsSlow) {
  tw::InitCodecs(32);
  tw::test::ScratchFolder scratch;
  const fs::path& folder = scratch.Path();
  WriteFile(folder / "a.bmp", SmallBmp(9, 9));
  WriteFile(folder / "b.bmp", SmallBmp(9, 9));
  struct Watcher : tw::ParallelBatchObserver {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<size_t> converted;
    void FileConverted(size_t index, uint64_t) override {
      std::lock_guard hold(lock);
      converted.push_back(index);
      changed.notify_all();
    }
  } watcher;
  bool placedInTime = false;
  tw::ParallelBatchOptions options;
  options.convert = [&](const tw::BatchItem& item, tw::TargetFormat target,
                        const tw::ItemWarningSink& warn) {
    if (item.name == "b.bmp") {
      std::unique_lock hold(watcher.lock);
      placedInTime = watcher.changed.wait_for(hold, std::chrono::seconds(5), [&] {
        return !watcher.converted.empty();
      }) && fs::exists(folder / "converted/a.bmp.jpg");
    }
    return tw::ConvertItem(item, target, warn);
  };
  const tw::ParallelBatchResult result = tw::RunParallelBatch(ItemsOf(folder), options, watcher);
  EXPECT_TRUE(placedInTime);
  EXPECT_EQ(result.converted, 2u);
  EXPECT_EQ(watcher.converted, (std::vector<size_t>{0, 1}));
}

// The processors the batch's own threads leave idle go to each picture: a lone
// large picture is compressed on all of them, into the bytes one thread writes,
// while a batch with a thread per processor leaves every picture one.
TEST(ParallelBatchThreadTest, PicturesGetTheProcessorsTheBatchLeavesIdle) {
  tw::InitCodecs(32);
  struct ThreadsSeen : tw::ParallelBatchObserver {
    std::vector<int> threads;
    void FileConverted(size_t, uint64_t) override { threads.push_back(tw::PictureThreads()); }
  };
  const int processors = tw::AvailableProcessors();
  tw::test::ScratchFolder scratch;
  const fs::path& folder = scratch.Path();
  WriteFile(folder / "large.bmp", SmallBmp(800, 600, true));

  ThreadsSeen lone;
  tw::RunParallelBatch(ItemsOf(folder), {tw::TargetFormat::Jpeg, processors, false}, lone);
  EXPECT_EQ(lone.threads, std::vector<int>{processors});
  tw::TBitmap picture;
  picture.LoadFromFile((folder / "large.bmp").string());
  tw::TJPEGImage serial;
  serial.Assign(&picture);
  tw::TMemoryStream bytes;
  serial.SaveToStream(bytes);
  EXPECT_EQ(tw::test::ReadFile(folder / "converted/large.bmp.jpg"), bytes.CopyBytes());

  for (int i = 1; i < processors; ++i)
    WriteFile(folder / ("small" + std::to_string(i) + ".bmp"), SmallBmp(9, 9));
  ThreadsSeen full;
  tw::RunParallelBatch(ItemsOf(folder), {tw::TargetFormat::Jpeg, processors, false}, full);
  EXPECT_EQ(full.threads, std::vector<int>(size_t(processors), 1));
}

}  // namespace
