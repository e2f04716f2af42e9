/*
 * Tests conversion of single items into a "converted" folder beside them, the choice of action
 * from a file's extension and the target format, the wording of messages, and the command-line
 * front run through the shell. The fixture gives each test a fresh folder, converts through
 * ConvertItem as a batch does, and collects the library's warnings in order. Results are checked
 * by the names, sizes and bytes left on disk, so each test's outputs come only from its own calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "conversion/Convert.h"
#include "conversion/Workers.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/cli/ShellRun.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::ConvertAction;

namespace {

using tw::test::SmallBmp;
using tw::test::WriteFile;

// Each test gets its own mkdtemp folder under /tmp, removed whole in TearDown; warnings accumulate
// over every Convert call within one test.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw::InitCodecs(32);
    char pattern[] = "/tmp/tarnwick-convert-XXXXXX";
    // A failed mkdtemp ends the test before its body runs, so no test writes into an unknown
    // folder.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Converts name in dir as a batch converts each of its items.
  tw::ItemResult Convert(const fs::path& folder, const std::string& name,
                         tw::TargetFormat target = tw::TargetFormat::Jpeg) {
    // The sink appends each warning in the order it arrives, so tests can compare the whole
    // sequence, not just its presence.
    return tw::ConvertItem({folder, name}, target,
                           [this](const std::string& message) { warnings.push_back(message); });
  }
  tw::ItemResult Convert(const std::string& name,
                         tw::TargetFormat target = tw::TargetFormat::Jpeg) {
    // Converts a file in the scratch folder itself, so outputs land in dir/converted.
    return Convert(dir, name, target);
  }

  // The message of the failure converting name, "" when it converts.
  std::string Failure(const std::string& name) {
    // The text is what() as thrown, without the full stop the command line adds: "Stream read
    // error" here, "Stream read error." in the command-line output.
    try {
      Convert(name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Empty when no conversion created the folder, because Names returns nothing for a missing
  // folder.
  std::vector<std::string> Converted() const { return tw::test::Names(dir / "converted"); }

  fs::path dir;
  std::vector<std::string> warnings;
};

// The extension is compared in upper case, only its last suffix counts, and a target equal to the
// source format gives Wait; ".jpeg", ".jpe" and ".jfif" count as JPEG, while ".jpg2", ".jp" and
// names without an extension give Nothing.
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
  // The dot is kept and only the final suffix is taken: "a.b.gIf" gives ".GIF".
  EXPECT_EQ(tw::UpperExtension("a.b.gIf"), ".GIF");
  EXPECT_EQ(tw::UpperExtension("plain"), "");
}

TEST(Dispatch, DisplayMessageFullStop) {
  EXPECT_EQ(tw::MessageForDisplay("Invalid GIF signature"), "Invalid GIF signature.");
  EXPECT_EQ(tw::MessageForDisplay("Done."), "Done.");
  EXPECT_EQ(tw::MessageForDisplay("Stop!"), "Stop!");  // '!' sorts before '.'
  EXPECT_EQ(tw::MessageForDisplay(""), "");
}

TEST_F(ConvertTest, ConvertsBmpToJpegAndLeavesTheSameFormatUnread) {
  WriteFile(dir / "scan.Bmp", SmallBmp(5, 3));
  // These two bytes could not decode, so a Skipped outcome shows the file is never read.
  WriteFile(dir / "photo.jpg", {0xFF, 0xD8});  // never opened: same format
  const tw::ItemResult skipped = Convert("photo.jpg");
  EXPECT_EQ(skipped.outcome, tw::ItemOutcome::Skipped);
  const tw::ItemResult converted = Convert("scan.Bmp");
  EXPECT_EQ(converted.outcome, tw::ItemOutcome::Converted);
  // Pixels counts the picture's area: 5 x 3 gives 15.
  EXPECT_EQ(converted.pixels, 15u);
  // The output name is the whole input name, case kept, with the target extension appended.
  EXPECT_EQ(Converted(), (std::vector<std::string>{"scan.Bmp.jpg"}));
  tw::TJPEGImage jpeg;
  jpeg.LoadFromFile((dir / "converted/scan.Bmp.jpg").string());
  EXPECT_EQ(jpeg.Width(), 5);
  EXPECT_EQ(jpeg.Height(), 3);
}

// A failing picture leaves neither an output nor a temporary, and an older output
// is replaced only by a complete new one.
TEST_F(ConvertTest, FailuresLeaveNoPartialOutput) {
  // A JPEG start-of-image and JFIF header padded to 64 bytes, so the GIF reader rejects it by its
  // signature.
  std::vector<uint8_t> jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  jpegStart.resize(64, 0);
  WriteFile(dir / "b.gif", jpegStart);  // a JPEG named .gif
  WriteFile(dir / "d.bmp", {'B', 'M', 1, 2, 3});
  WriteFile(dir / "empty.bmp", {});  // a failure, never an empty JPEG
  EXPECT_EQ(Failure("b.gif"), "Invalid GIF signature");
  EXPECT_EQ(Failure("d.bmp"), "Stream read error");
  EXPECT_EQ(Failure("empty.bmp"), "Bitmap image is not valid");
  EXPECT_TRUE(Converted().empty());

  // A three-byte old output; a failed conversion must leave it exactly that size.
  fs::create_directory(dir / "converted");
  WriteFile(dir / "converted/a.bmp.jpg", {'o', 'l', 'd'});
  WriteFile(dir / "a.bmp", {'B', 'M', 0, 0});  // damaged: the old output must survive
  EXPECT_NE(Failure("a.bmp"), "");
  EXPECT_EQ(fs::file_size(dir / "converted/a.bmp.jpg"), 3u);
  EXPECT_EQ(Converted(), (std::vector<std::string>{"a.bmp.jpg"}));
  // A valid 2x2 BMP now converts and replaces the old output with a full JPEG.
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  EXPECT_EQ(Failure("a.bmp"), "");
  EXPECT_GT(fs::file_size(dir / "converted/a.bmp.jpg"), 100u);
}

TEST_F(ConvertTest, InsideAFolderNamedConverted) {
  fs::create_directory(dir / "converted");
  WriteFile(dir / "converted/a.bmp", SmallBmp(2, 2));
  // Outputs always go into a "converted" subfolder of the item's own folder, even when that folder
  // is itself named converted.
  Convert(dir / "converted", "a.bmp");
  EXPECT_TRUE(fs::exists(dir / "converted/converted/a.bmp.jpg"));
}

TEST_F(ConvertTest, UnwritableOutputFolderNamesTheOutput) {
  WriteFile(dir / "a.bmp", SmallBmp(2, 2));
  // A plain file blocks the folder, and the error names the output file rather than the folder.
  WriteFile(dir / "converted", {'x'});  // a file where the folder should be
  try {
    Convert("a.bmp");
    FAIL();
  } catch (const tw::EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file " + (dir / "converted/a.bmp.jpg").string());
  }
}

// A JPEG cut short converts as far as its data goes, and the library's warnings
// reach the front (the command line prints them).
TEST_F(ConvertTest, TruncatedJpegConvertsWithTheLibrarysWarnings) {
  // A 32x32 24-bit raster of varied bytes, encoded and then cut to three quarters of its length.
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
  WriteFile(dir / "cut.jpg", {bytes.begin(), bytes.begin() + bytes.size() * 3 / 4});
  EXPECT_EQ(Convert("cut.jpg", tw::TargetFormat::Gif).outcome, tw::ItemOutcome::Converted);
  EXPECT_TRUE(fs::exists(dir / "converted/cut.jpg.gif"));
  // Both library warnings arrive through the sink, in this order, while the outcome still counts
  // as Converted.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Premature end of JPEG file",
                                      "Corrupt JPEG data: premature end of data segment"}));
}

// The command-line front, run as a user would.
int RunCli(const std::string& args, std::string* output) {
  // " 2>&1" is appended so that standard error lands in output together with standard output; a
  // command ended by a signal returns -1.
  const tw::test::ShellRun run =
      tw::test::RunShell(std::string(TARNWICK_CLI_PATH) + " " + args + " 2>&1");
  *output = run.out;
  return run.status;
}

TEST_F(ConvertTest, CommandLine) {
  WriteFile(dir / "-dash name.bmp", SmallBmp(3, 2));
  WriteFile(dir / "bad.bmp", {'B', 'M', 0});
  WriteFile(dir / "p.jpg", {0xFF});
  std::string out;
  // The program and its man page show the version the build was made as.
  EXPECT_EQ(RunCli("--version", &out), 0);
  // The version macro is joined as a string literal, so it must be one.
  EXPECT_EQ(out, "tarnwick-convert " TARNWICK_VERSION "\n");
  const std::vector<uint8_t> man = tw::test::ReadFile(TARNWICK_CLI_MAN_PATH);
  EXPECT_NE(std::string(man.begin(), man.end()).find("\"Tarnwick " TARNWICK_VERSION "\""),
            std::string::npos);
  EXPECT_EQ(RunCli("--help", &out), 0);
  EXPECT_NE(out.find("--to jpg|gif"), std::string::npos);
  // An unsupported target gives exit status 2 before any file is touched.
  EXPECT_EQ(RunCli("--to png x.bmp", &out), 2);

  // d opens a single-quoted shell word that each argument closes, so the space in "-dash name.bmp"
  // stays inside one argument.
  const std::string d = "'" + dir.string() + "/";
  EXPECT_EQ(RunCli("--to jpg -- " + d + "-dash name.bmp' " + d + "p.jpg'", &out), 0) << out;
  EXPECT_TRUE(fs::exists(dir / "converted/-dash name.bmp.jpg"));
  // p.jpg is a single byte, yet it is only reported as skipped and the run exits 0, because its
  // format equals the target.
  EXPECT_NE(out.find("p.jpg: skipped"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir / "converted/p.jpg.jpg"));

  // With one worker and the damaged file first, the run exits 1, and the second file is counted as
  // not started, with no output written for it.
  EXPECT_EQ(RunCli("-j 1 --to gif " + d + "bad.bmp' " + d + "-dash name.bmp'", &out), 1);
  EXPECT_EQ(out,
            "tarnwick-convert: " + (dir / "bad.bmp").string() +
                ": Stream read error.\n"
                "tarnwick-convert: 0 converted, 0 left as they are, 1 failed, 1 not started\n");
  EXPECT_FALSE(fs::exists(dir / "converted/-dash name.bmp.gif"));
  EXPECT_FALSE(fs::exists(dir / "converted/bad.bmp.gif"));
}

}  // namespace
