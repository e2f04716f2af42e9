// Atomic saves in both forms (a nameless file, or a hidden temporary name where the
// file system has no nameless files): outputs appear whole or not at all, and a
// signal in the middle of a save leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// A w x h photo-like picture, ready to save as a T.
template <typename T>
std::unique_ptr<T> Picture(int w, int h) {
  tw::TBitmap raster;
  LoadBmp(raster, w, h);
  auto picture = std::make_unique<T>();
  picture->Assign(&raster);
  return picture;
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
  auto picture = Picture<tw::TJPEGImage>(20, 10);
  tw::TJPEGImage& jpeg = *picture;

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

// SIGINT, SIGTERM and SIGHUP in the middle of saves: the process is ended by that
// signal and leaves no temporary name behind.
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
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    for (const std::string& name : tw::test::Names(dir)) {
      EXPECT_NE(name[0], '.') << "temporary left after signal " << sig;
      EXPECT_EQ(tw::test::ReadFile(dir / name).back(), 0x3B) << name << " is incomplete";
    }
  }
}

// Replacing an output keeps its permissions and, where the user may give it, its
// owner; a write cut short by the file size limit keeps the old output whole.
TEST_P(AtomicSaveTest, ReplacementKeepsModeAndOwnerAndSurvivesAFileSizeLimit) {
  const fs::path& dir = scratch.Path();
  auto picture = Picture<tw::TGIFImage>(300, 200);
  tw::TGIFImage& gif = *picture;
  const fs::path target = dir / "out.gif";
  tw::test::WriteFile(target, {'o', 'l', 'd'});
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  tw::SaveAtomically(gif, target);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  const std::vector<uint8_t> whole = tw::test::ReadFile(target);
  ASSERT_GT(whole.size(), 4096u);

  // In a child: the limit is the process's own, and SIGXFSZ is ignored as the
  // command line does, so the write fails with EFBIG instead of killing it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
      tw::SaveAtomically(gif, dir / "other.gif");
      tw::SaveAtomically(gif, target);
    } catch (const tw::EWriteError& e) {
      ::_exit(e.Cause() == "File too large" ? 0 : 2);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(tw::test::ReadFile(target), whole);
  EXPECT_EQ(tw::test::Names(dir), std::vector<std::string>{"out.gif"});
}

// Saves in a group: until the commit every old target stays as it was and no new
// name appears but temporaries; the commit puts all of them in place.
TEST_P(AtomicSaveTest, GroupedSavesAppearOnlyAtTheCommit) {
  const fs::path& dir = scratch.Path();
  auto jpeg = Picture<tw::TJPEGImage>(16, 16);
  tw::test::WriteFile(dir / "a.jpg", {'o', 'l', 'd'});
  tw::TSaveGroup group;
  {
    const tw::TSaveGroup::Scope scope(group);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) tw::SaveAtomically(*jpeg, dir / name);
  }
  EXPECT_EQ(group.Size(), 3u);
  EXPECT_EQ(tw::test::ReadFile(dir / "a.jpg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  for (const std::string& name : tw::test::Names(dir))
    EXPECT_TRUE(name == "a.jpg" || name.rfind(".tarnwick-", 0) == 0) << name;
  for (const std::exception_ptr& failure : group.Commit()) EXPECT_FALSE(failure);
  EXPECT_EQ(tw::test::Names(dir), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(tw::test::ReadFile(dir / "a.jpg"), tw::test::ReadFile(dir / "c.jpg"));
  EXPECT_EQ(group.Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicSaveTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Nameless" : "Named"; });

// Leftovers of a killed save where nameless files do not exist: ours, old and not
// open go when a batch starts in the folder; anything else stays.
TEST(AtomicSave, StaleTemporariesOfOursAreRemoved) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path() / "converted";
  fs::create_directory(dir);
  const auto make = [&](const std::string& name, int ageSeconds) {
    tw::test::WriteFile(dir / name, {'x'});
    const timespec times[2] = {{::time(nullptr) - ageSeconds, 0},
                               {::time(nullptr) - ageSeconds, 0}};
    ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
  };
  make(".tarnwick-oldstale", 3600);
  make(".tarnwick-freshone", 5);
  make(".tarnwick-inuse123", 3600);
  make(".tarnwick-x", 3600);  // not a name we make
  make(".other-temporaryx", 3600);
  // A save in progress holds a lock on its file.
  const int held = ::open((dir / ".tarnwick-inuse123").c_str(), O_WRONLY);
  ASSERT_GE(held, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
  tw::CreateOutputFolder(scratch.Path());
  ::close(held);
  EXPECT_EQ(tw::test::Names(dir),
            (std::vector<std::string>{".other-temporaryx", ".tarnwick-freshone",
                                      ".tarnwick-inuse123", ".tarnwick-x"}));
}

// Runs fn in a child as user 65534 and returns its exit status (-1 when killed).
int RunAsNobody(const std::function<int()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The output folder as a symbolic link: followed when it is the saving user's own,
// refused by name when another user planted it; a folder that cannot be made
// fails with its own reason.
TEST(AtomicSave, OutputFolderLinksOnlyOfTheUserAndTheFoldersOwnReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  tw::test::ScratchFolder scratch;
  const fs::path shared = scratch.Path() / "shared";
  const fs::path victim = scratch.Path() / "victim";
  const fs::path mine = scratch.Path() / "mine";
  for (const fs::path& p : {shared, victim, mine}) fs::create_directory(p);
  auto picture = Picture<tw::TJPEGImage>(8, 8);
  tw::TJPEGImage& jpeg = *picture;

  fs::create_directory_symlink(victim, shared / "converted");
  ASSERT_EQ(::lchown((shared / "converted").c_str(), 65534, 65534), 0);
  const fs::path target = shared / "converted/horse.bmp.jpg";
  try {
    tw::SaveAtomically(jpeg, target);
    ADD_FAILURE() << "saved through another user's link";
  } catch (const tw::EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + target.string());
    EXPECT_EQ(e.Cause(),
              (shared / "converted").string() + " is a symbolic link owned by another user");
  }
  EXPECT_TRUE(tw::test::Names(victim).empty());

  fs::remove(shared / "converted");
  fs::create_directory_symlink("../mine", shared / "converted");
  tw::SaveAtomically(jpeg, target);
  EXPECT_EQ(tw::test::Names(mine), std::vector<std::string>{"horse.bmp.jpg"});

  // A folder the user may not write to: its own reason, not "No such file".
  const fs::path closed = scratch.Path() / "closed";
  fs::create_directory(closed);
  fs::permissions(scratch.Path(), fs::perms::all);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  const int status = RunAsNobody([&] {
    try {
      tw::SaveAtomically(jpeg, closed / "converted/a.jpg");
    } catch (const tw::EFCreateError& e) {
      return e.Cause() == "Permission denied" ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
