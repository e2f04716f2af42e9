#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "conversion/Convert.h"
#include "conversion/Workers.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/PictureThreads.h"
#include "tests/conversion/BatchFixture.h"
#include "tests/conversion/FakeHost.h"

namespace fs = std::filesystem;
using tw::ConvertAction;

namespace {

using tw::test::SmallBmp;
using tw::test::WriteFile;

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw::InitCodecs(32);
    char pattern[] = "/tmp/tarnwick-convert-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    host.folder = dir;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Converted() const {
    std::vector<std::string> names;
    if (fs::exists(dir / "converted"))
      for (const auto& e : fs::directory_iterator(dir / "converted"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
  tw::test::FakeHost host;
};

TEST(Dispatch, ByUpperExtensionAndTarget) {
  struct Case {
    const char* name;
    tw::TargetFormat target;
    ConvertAction action;
  };
  constexpr auto J = tw::TargetFormat::Jpeg;
  constexpr auto G = tw::TargetFormat::Gif;
  const Case cases[] = {
      {"a.gif", J, ConvertAction::GifToJpg},    {"a.GIF", G, ConvertAction::Wait},
      {"a.Gif", J, ConvertAction::GifToJpg},    {"p.JPG", G, ConvertAction::JpgToGif},
      {"p.jpg", J, ConvertAction::Wait},        {"s.Bmp", J, ConvertAction::BmpToJpg},
      {"s.bmp", G, ConvertAction::BmpToGif},    {"x.tar.gif", J, ConvertAction::GifToJpg},
      {"x.jpeg", G, ConvertAction::JpgToGif},   {"x.JPEG", J, ConvertAction::Wait},
      {"x.Jpe", G, ConvertAction::JpgToGif},    {"x.jfif", J, ConvertAction::Wait},
      {"x.JFIF", G, ConvertAction::JpgToGif},   {"x.jpg2", G, ConvertAction::Nothing},
      {"x.jp", G, ConvertAction::Nothing},      {"noext", J, ConvertAction::Nothing},
      {"dir.gif/x", J, ConvertAction::Nothing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tw::ActionFor(tw::UpperExtension(c.name), c.target), c.action) << c.name;
  EXPECT_EQ(tw::UpperExtension("a.b.gIf"), ".GIF");
  EXPECT_EQ(tw::UpperExtension("plain"), "");
}

TEST(Dispatch, DisplayMessageFullStop) {
  EXPECT_EQ(tw::MessageForDisplay("Invalid GIF signature"), "Invalid GIF signature.");
  EXPECT_EQ(tw::MessageForDisplay("Done."), "Done.");
  EXPECT_EQ(tw::MessageForDisplay("Stop!"), "Stop!");  // '!' sorts before '.'
  EXPECT_EQ(tw::MessageForDisplay(""), "");
}

TEST_F(ConvertTest, NothingSelectedStillPreparesAndRefreshes) {
  host.items = {{"a.bmp", false}};
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  tw::RunConvert(host);
  EXPECT_TRUE(fs::is_directory(dir / "converted"));
  EXPECT_EQ(host.recentFolders, std::vector<std::string>{dir.string()});
  EXPECT_EQ(host.progressMaximum, 0);
  EXPECT_FALSE(host.progressVisible);
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_TRUE(Converted().empty());
}

TEST_F(ConvertTest, ConvertsSelectedBmpToJpegAndSkipsSameFormat) {
  WriteFile(dir / "scan.Bmp", SmallBmp(5, 3));
  WriteFile(dir / "photo.jpg", {0xFF, 0xD8});  // never opened: same format
  WriteFile(dir / "other.bmp", SmallBmp(1, 1));
  host.items = {{"other.bmp", false}, {"photo.jpg", true}, {"scan.Bmp", true}};
  tw::RunConvert(host);
  EXPECT_EQ(Converted(), (std::vector<std::string>{"scan.Bmp.jpg"}));
  // The bar counts the two selected files, events are handled after each, and the
  // lists are refreshed once the batch is done.
  EXPECT_EQ(host.recentFolders, std::vector<std::string>{dir.string()});
  EXPECT_EQ(host.progressMaximum, 2);
  EXPECT_EQ(host.progressShown, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(host.pumps, 2);
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_FALSE(host.progressVisible);
  tw::TJPEGImage jpeg;
  jpeg.LoadFromFile((dir / "converted/scan.Bmp.jpg").string());
  EXPECT_EQ(jpeg.Width(), 5);
  EXPECT_EQ(jpeg.Height(), 3);
}

// The window converts one picture at a time, so each may use every processor;
// the grant ends with the batch.
TEST_F(ConvertTest, WindowBatchGivesEachPictureEveryProcessor) {
  WriteFile(dir / "scan.bmp", SmallBmp(5, 3));
  host.items = {{"scan.bmp", true}};
  int granted = 0;
  host.onPump = [&granted] { granted = tw::PictureThreads(); };
  tw::RunConvert(host);
  EXPECT_EQ(granted, tw::AvailableProcessors());
  EXPECT_EQ(tw::PictureThreads(), 1);
}

TEST_F(ConvertTest, FirstFailureEndsBatchWithoutPartialOutput) {
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  std::vector<uint8_t> jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  jpegStart.resize(64, 0);
  WriteFile(dir / "b.gif", jpegStart);  // a JPEG named .gif
  WriteFile(dir / "c.bmp", SmallBmp(2, 2));
  WriteFile(dir / "d.bmp", {'B', 'M', 1, 2, 3});  // damaged
  host.items = {{"a.bmp", true}, {"b.gif", true}, {"c.bmp", true}};
  try {
    tw::RunConvert(host);
    FAIL() << "expected the GIF reader to refuse a JPEG";
  } catch (const tw::EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid GIF signature");
  }
  EXPECT_EQ(Converted(), (std::vector<std::string>{"a.bmp.jpg"}));
  // The bar stops at the file before the failing one and stays up; no refresh.
  EXPECT_EQ(host.progressShown, (std::vector<int>{0, 1}));
  EXPECT_TRUE(host.progressVisible);
  EXPECT_EQ(host.refreshes, 0);

  host.items = {{"d.bmp", true}};
  EXPECT_THROW(tw::RunConvert(host), tw::Exception);
  EXPECT_EQ(Converted(), (std::vector<std::string>{"a.bmp.jpg"}));  // no temporary left
}

TEST_F(ConvertTest, EmptyBmpIsAFailureNotAnEmptyJpeg) {
  WriteFile(dir / "empty.bmp", {});
  host.items = {{"empty.bmp", true}};
  try {
    tw::RunConvert(host);
    FAIL();
  } catch (const tw::EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
  EXPECT_TRUE(Converted().empty());
}

TEST_F(ConvertTest, ExistingOutputReplacedOnlyWhenNewOneIsComplete) {
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  fs::create_directory(dir / "converted");
  WriteFile(dir / "converted/a.bmp.jpg", {'o', 'l', 'd'});
  WriteFile(dir / "a.bmp", {'B', 'M', 0, 0});  // damaged: the old output must survive
  host.items = {{"a.bmp", true}};
  EXPECT_THROW(tw::RunConvert(host), tw::Exception);
  EXPECT_EQ(fs::file_size(dir / "converted/a.bmp.jpg"), 3u);

  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  tw::RunConvert(host);
  EXPECT_GT(fs::file_size(dir / "converted/a.bmp.jpg"), 100u);
}

TEST_F(ConvertTest, BatchKeepsItsFolderAndSelectionWhileEventsArePumped) {
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  WriteFile(dir / "b.bmp", SmallBmp(2, 2));
  host.items = {{"a.bmp", true}, {"b.bmp", true}};
  // The user browses away and deselects during the batch; the target change
  // applies to the files not yet handled.
  host.onPump = [&] {
    host.folder = "/";
    host.items = {{"zzz.bmp", false}};
    host.target = tw::TargetFormat::Gif;
  };
  tw::RunConvert(host);
  EXPECT_EQ(Converted(), (std::vector<std::string>{"a.bmp.jpg", "b.bmp.gif"}));
}

TEST_F(ConvertTest, InsideAFolderNamedConverted) {
  host.folder = dir / "converted";
  fs::create_directory(host.folder);
  WriteFile(host.folder / "a.bmp", SmallBmp(2, 2));
  host.items = {{"a.bmp", true}};
  tw::RunConvert(host);
  EXPECT_TRUE(fs::exists(dir / "converted/converted/a.bmp.jpg"));
}

TEST_F(ConvertTest, UnwritableOutputFolderNamesTheOutput) {
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  WriteFile(dir / "converted", {'x'});  // a file where the folder should be
  host.items = {{"a.bmp", true}};
  try {
    tw::RunConvert(host);
    FAIL();
  } catch (const tw::EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file " + (dir / "converted/a.bmp.jpg").string());
  }
}

// The command-line front, run as a user would.
int RunCli(const std::string& args, std::string* output) {
  const std::string cmd = std::string(TARNWICK_CLI_PATH) + " " + args + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  char buf[512];
  output->clear();
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) output->append(buf, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConvertTest, CommandLine) {
  WriteFile(dir / "-dash name.bmp", SmallBmp(3, 2));
  WriteFile(dir / "bad.bmp", {'B', 'M', 0});
  WriteFile(dir / "p.jpg", {0xFF});
  std::string out;
  // The program and its man page show the version the build was made as.
  EXPECT_EQ(RunCli("--version", &out), 0);
  EXPECT_EQ(out, "tarnwick-convert " TARNWICK_VERSION "\n");
  const std::vector<uint8_t> man = tw::test::ReadFile(TARNWICK_CLI_MAN_PATH);
  EXPECT_NE(std::string(man.begin(), man.end()).find("\"Tarnwick " TARNWICK_VERSION "\""),
            std::string::npos);
  EXPECT_EQ(RunCli("--help", &out), 0);
  EXPECT_NE(out.find("--to jpg|gif"), std::string::npos);
  EXPECT_EQ(RunCli("--to png x.bmp", &out), 2);

  const std::string d = "'" + dir.string() + "/";
  EXPECT_EQ(RunCli("--to jpg -- " + d + "-dash name.bmp' " + d + "p.jpg'", &out), 0) << out;
  EXPECT_TRUE(fs::exists(dir / "converted/-dash name.bmp.jpg"));
  EXPECT_NE(out.find("p.jpg: skipped"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "converted/p.jpg.jpg"));

  EXPECT_EQ(RunCli("-j 1 --to gif " + d + "bad.bmp' " + d + "-dash name.bmp'", &out), 1);
  EXPECT_EQ(out,
            "tarnwick-convert: " + (dir / "bad.bmp").string() +
                ": Stream read error.\n"
                "tarnwick-convert: 0 converted, 0 left as they are, 1 failed, 1 not started\n");
  EXPECT_FALSE(fs::exists(dir / "converted/-dash name.bmp.gif"));
  EXPECT_FALSE(fs::exists(dir / "converted/bad.bmp.gif"));
}

}  // namespace
