// Keeping outputs: --update compares modification times to the nanosecond before
// anything is read, --no-clobber never replaces a name, not even one that appears
// while the picture is encoded, and a batch counts both apart from failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "conversion/ParallelBatch.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::ItemOutcome;
using tw::test::Names;
using tw::test::ReadFile;
using tw::test::SetTime;
using tw::test::WriteFile;

namespace {

const std::vector<uint8_t> kTheirs = {'t', 'h', 'e', 'i', 'r', 's'};

timespec Shifted(timespec t, long nanoseconds) {
  t.tv_nsec += nanoseconds;
  if (t.tv_nsec < 0) t.tv_nsec += 1000000000L, --t.tv_sec;
  if (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
  return t;
}

// What stands at the output's name before the item's turn.
enum class Existing { Nothing, Older, AsNew, Newer, Folder, NewerLink };

struct PolicyCase {
  const char* name;
  Existing existing;
  bool update;
  bool noClobber;
  ItemOutcome outcome;
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputPolicy : public ::testing::TestWithParam<PolicyCase> {};

// A picture one nanosecond newer than its output is converted; an output as new as
// the picture, or newer, is kept without the picture being read (a damaged input
// shows it). Only a regular file is up to date; -n keeps whatever has the name.
TEST_P(OutputPolicy, DecidedBeforeTheInputIsRead) {
  const PolicyCase& c = GetParam();
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const timespec input = {1700000000, 123456789};
  const bool kept = c.outcome != ItemOutcome::Converted;
  // A kept output's input is never read: a damaged one would fail.
  WriteFile(dir / "a.bmp", kept ? std::vector<uint8_t>{'B', 'M'} : tw::test::SmallBmp(4, 4));
  SetTime(dir / "a.bmp", input);
  const fs::path output = dir / "converted/a.bmp.jpg";
  fs::create_directory(dir / "converted");
  WriteFile(dir / "elsewhere", kTheirs);
  switch (c.existing) {
    case Existing::Nothing:
      break;
    case Existing::Folder:
      fs::create_directory(output);
      SetTime(output, Shifted(input, 1));
      break;
    case Existing::NewerLink:
      fs::create_symlink(dir / "elsewhere", output);
      SetTime(dir / "elsewhere", Shifted(input, 1));
      SetTime(output, Shifted(input, 1));
      break;
    default:
      WriteFile(output, kTheirs);
      SetTime(output, Shifted(input, c.existing == Existing::Older   ? -1
                                     : c.existing == Existing::AsNew ? 0
                                                                     : 1));
  }
  tw::ConvertSettings settings;
  settings.update = c.update;
  settings.noClobber = c.noClobber;
  const tw::BatchItem item{dir, "a.bmp"};
  if (c.existing == Existing::Folder && c.outcome == ItemOutcome::Converted) {
    // Not up to date, so it takes the ordinary path: a folder cannot be replaced.
    EXPECT_THROW(tw::ConvertItem(item, tw::TargetFormat::Jpeg, nullptr, settings),
                 tw::EFCreateError);
    return;
  }
  EXPECT_EQ(tw::ConvertItem(item, tw::TargetFormat::Jpeg, nullptr, settings).outcome, c.outcome);
  if (!kept) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
  } else if (c.existing != Existing::Folder) {
    EXPECT_EQ(ReadFile(output), kTheirs);
  }
  // Whatever happened, the link's destination is never written through.
  EXPECT_EQ(ReadFile(dir / "elsewhere"), kTheirs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPolicy,
    ::testing::Values(
        PolicyCase{"update_missing", Existing::Nothing, true, false, ItemOutcome::Converted},
        PolicyCase{"update_older_by_1ns", Existing::Older, true, false, ItemOutcome::Converted},
        PolicyCase{"update_as_new", Existing::AsNew, true, false, ItemOutcome::UpToDate},
        PolicyCase{"update_newer", Existing::Newer, true, false, ItemOutcome::UpToDate},
        PolicyCase{"update_folder", Existing::Folder, true, false, ItemOutcome::Converted},
        PolicyCase{"update_link", Existing::NewerLink, true, false, ItemOutcome::Converted},
        PolicyCase{"noclobber_missing", Existing::Nothing, false, true, ItemOutcome::Converted},
        PolicyCase{"noclobber_older", Existing::Older, false, true, ItemOutcome::OutputExists},
        PolicyCase{"noclobber_link", Existing::NewerLink, false, true, ItemOutcome::OutputExists},
        PolicyCase{"noclobber_folder", Existing::Folder, false, true, ItemOutcome::OutputExists},
        PolicyCase{"both_newer", Existing::Newer, true, true, ItemOutcome::UpToDate},
        PolicyCase{"both_older", Existing::Older, true, true, ItemOutcome::OutputExists},
        PolicyCase{"neither_newer", Existing::Newer, false, false, ItemOutcome::Converted}),
    [](const auto& p) { return std::string(p.param.name); });

std::unique_ptr<tw::TJPEGImage> Jpeg() {
  tw::TBitmap raster;
  const std::vector<uint8_t> bytes = tw::test::SmallBmp(8, 8);
  tw::TMemoryStream stream(bytes);
  raster.LoadFromStream(stream);
  auto jpeg = std::make_unique<tw::TJPEGImage>();
  jpeg->Assign(&raster);
  return jpeg;
}

class LostRace : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { tw::UseNamelessTemporaries(GetParam()); }
  void TearDown() override { tw::UseNamelessTemporaries(true); }
  tw::test::ScratchFolder scratch;
};

// A file that takes the name between the encoding and the putting in place stays;
// the new one leaves no temporary behind, in both kinds of temporary. Folders below
// a user's output folder are made as needed.
TEST_P(LostRace, TheOtherFileStaysAndNothingIsLeft) {
  const tw::OutputPlace place{scratch.Path() / "out", "a/b", true};
  auto jpeg = Jpeg();
  {
    tw::TSaveGroup group;
    const tw::TSaveGroup::Scope scope(group);
    tw::SaveAtomically(*jpeg, place, "x.jpg", false);
    WriteFile(place.Folder() / "x.jpg", kTheirs);
    const std::vector<std::exception_ptr> failures = group.Commit();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(failures[0]), tw::EOutputExists);
  }
  EXPECT_EQ(ReadFile(place.Folder() / "x.jpg"), kTheirs);
  EXPECT_EQ(Names(place.Folder()), std::vector<std::string>{"x.jpg"});

  // Without a rival, the same save lands; a second one is refused at once.
  tw::SaveAtomically(*jpeg, place, "y.jpg", false);
  EXPECT_GT(fs::file_size(place.Folder() / "y.jpg"), 100u);
  try {
    tw::SaveAtomically(*jpeg, place, "x.jpg", false);
    ADD_FAILURE() << "replaced";
  } catch (const tw::EOutputExists& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + (place.Folder() / "x.jpg").string());
    EXPECT_EQ(e.Cause(), "File exists");
  }
  EXPECT_EQ(Names(place.Folder()), (std::vector<std::string>{"x.jpg", "y.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, LostRace, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Nameless" : "Named"; });

struct Counter : tw::ParallelBatchObserver {
  std::vector<std::pair<size_t, ItemOutcome>> kept;
  size_t failed = 0;
  void OutputKept(size_t index, ItemOutcome why) override { kept.emplace_back(index, why); }
  void FileFailed(size_t, const tw::BatchFailure&) override { ++failed; }
};

// A batch counts a lost race as not replaced, never as a failure, and goes on
// without -k; up-to-date files are counted on their own.
TEST(OutputPolicyBatch, LostRaceIsNotAFailure) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
    WriteFile(dir / name, tw::test::SmallBmp(4, 4));
  tw::ParallelBatchOptions options;
  options.settings.update = true;
  options.settings.noClobber = true;
  // b's output appears while b is encoded; c's is up to date before the batch.
  fs::create_directory(dir / "converted");
  WriteFile(dir / "converted/c.bmp.jpg", kTheirs);
  options.convert = [&](const tw::BatchItem& item, tw::TargetFormat target,
                        const tw::ItemWarningSink& warn) {
    tw::ItemResult result = tw::ConvertItem(item, target, warn, options.settings);
    if (item.name == "b.bmp") WriteFile(dir / "converted/b.bmp.jpg", kTheirs);
    return result;
  };
  Counter counter;
  const std::vector<tw::BatchItem> items = {{dir, "a.bmp"}, {dir, "b.bmp"}, {dir, "c.bmp"}};
  const tw::ParallelBatchResult result = tw::RunParallelBatch(items, options, counter);
  EXPECT_EQ(result.converted, 1u);
  EXPECT_EQ(result.notReplaced, 1u);
  EXPECT_EQ(result.upToDate, 1u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_FALSE(result.anyFailed);
  EXPECT_EQ(counter.kept, (std::vector<std::pair<size_t, ItemOutcome>>{
                              {1, ItemOutcome::OutputExists}, {2, ItemOutcome::UpToDate}}));
  EXPECT_EQ(ReadFile(dir / "converted/b.bmp.jpg"), kTheirs);
  EXPECT_EQ(Names(dir / "converted"),
            (std::vector<std::string>{"a.bmp.jpg", "b.bmp.jpg", "c.bmp.jpg"}));
}

}  // namespace
