// Atomic saves in both forms (a nameless file, or a hidden temporary name where the
// file system has no nameless files): outputs appear whole or not at all, and a
// signal in the middle of a save leaves nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;

namespace {

void LoadBmp(tw::TBitmap& raster, int w, int h) {
  const std::vector<uint8_t> bytes = tw::test::SmallBmp(w, h, true);
  tw::TMemoryStream stream(bytes);
  raster.LoadFromStream(stream);
}

// Fails after a few bytes, as a full disk would.
class FailingGraphic : public tw::TJPEGImage {
 public:
  void SaveToStream(tw::TStream& stream) override {
    stream.WriteBuffer("partial", 7);
    throw tw::EWriteError();
  }
};

class AtomicSaveTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { tw::UseNamelessTemporaries(GetParam()); }
  void TearDown() override { tw::UseNamelessTemporaries(true); }
  tw::test::ScratchFolder scratch;
};

TEST_P(AtomicSaveTest, ReplacesOnlyWhenCompleteWithOrdinaryPermissionsAndNoDebris) {
  const fs::path& dir = scratch.Path();
  tw::TBitmap raster;
  LoadBmp(raster, 20, 10);
  tw::TJPEGImage jpeg;
  jpeg.Assign(&raster);

  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  const fs::path longest = dir / std::string(static_cast<size_t>(limit), 'n');
  const fs::path target = dir / "out.jpg";
  tw::test::WriteFile(target, {'o', 'l', 'd'});
  FailingGraphic failing;
  EXPECT_THROW(tw::SaveAtomically(failing, target), tw::EWriteError);
  EXPECT_EQ(tw::test::ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));

  const mode_t mask = ::umask(022);
  tw::SaveAtomically(jpeg, target);
  tw::SaveAtomically(jpeg, longest);
  ::umask(mask);
  EXPECT_GT(fs::file_size(target), 100u);
  EXPECT_EQ(tw::test::ReadFile(longest), tw::test::ReadFile(target));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  try {
    tw::SaveAtomically(jpeg, dir / (longest.filename().string() + "x"));
    FAIL() << "a name beyond the limit saved";
  } catch (const tw::EFCreateError& e) {
    EXPECT_EQ(e.Cause(), "File name too long");
  }
  try {
    tw::SaveAtomically(jpeg, dir / "missing/out.jpg");
    FAIL() << "saved into a missing folder";
  } catch (const tw::EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / "missing/out.jpg").string());
    EXPECT_EQ(e.Cause(), "No such file or directory");
  }
  EXPECT_EQ(tw::test::Names(dir),
            (std::vector<std::string>{longest.filename().string(), "out.jpg"}));
}

// SIGINT, SIGTERM and SIGHUP in the middle of saves: the process ends with 128 +
// the signal and leaves no temporary name behind.
TEST_P(AtomicSaveTest, SignalDuringSaveRemovesTheTemporary) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path dir = scratch.Path() / std::to_string(sig);
    fs::create_directory(dir);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      tw::RemoveTemporariesOnSignals();
      tw::InitCodecs(32);
      tw::TBitmap raster;
      LoadBmp(raster, 1500, 1000);
      tw::TGIFImage gif;
      gif.Assign(&raster);
      for (int i = 0; i < 1000; ++i)
        tw::SaveAtomically(gif, dir / ("out" + std::to_string(i) + ".gif"));
      ::_exit(0);
    }
    // Signal once the first output is in place, so the next save is under way; with
    // a named temporary, wait until its name is on disk too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool underWay = false;
    while (!underWay && std::chrono::steady_clock::now() < deadline) {
      const std::vector<std::string> names = tw::test::Names(dir);
      const bool output =
          std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] != '.'; });
      const bool temporary =
          std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
      underWay = output && (GetParam() || temporary);
      if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(::kill(child, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a signal sent mid-save tests anything: a child that never got there fails.
    ASSERT_TRUE(underWay) << "no save under way within 60 s, signal " << sig;
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    for (const std::string& name : tw::test::Names(dir)) {
      EXPECT_NE(name[0], '.') << "temporary left after signal " << sig;
      EXPECT_EQ(tw::test::ReadFile(dir / name).back(), 0x3B) << name << " is incomplete";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicSaveTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Nameless" : "Named"; });

}  // namespace
