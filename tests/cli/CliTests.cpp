// tarnwick-convert run as a user runs it: messages, exit statuses, folder walks,
// interrupts and file name limits, checked on what the process leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/conversion/BatchFixture.h"

extern char** environ;

namespace fs = std::filesystem;
using tw::test::Names;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

struct CliRun {
  int status = -1;  // exit status, or -1 when killed
  std::string output;
};

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the program through the shell with its messages (stderr) captured.
CliRun RunCli(const std::string& args, const std::string& prefix = "",
              const std::string& program = TARNWICK_CLI_PATH) {
  const std::string cmd = prefix + Quote(program) + " " + args + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  CliRun run;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The lines of text that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::vector<uint8_t> JpegNamedGif() {
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  bytes.resize(64, 0);
  return bytes;
}

TEST(CommandLine, UsageErrorsExitTwo) {
  for (const char* args : {"", "x.bmp", "--to png x.bmp", "--to jpg", "--to", "-j 0 --to jpg x.bmp",
                           "--jobs=many --to jpg x.bmp", "--max-pixels -1 --to gif x.bmp",
                           "--bogus --to jpg x.bmp", "-Z --to jpg x.bmp"}) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.output.rfind("tarnwick-convert: ", 0), 0u) << args << "\n" << run.output;
  }
  const CliRun help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--to", "--jobs", "--keep-going", "--recursive", "--quiet",
                             "--verbose", "--max-pixels", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// A batch with failures in several files: which message comes out, which outputs
// exist, and the exit status, serial and in parallel, stopping and going on.
TEST(CommandLine, FailuresNameTheirFileFirstStopsKeepGoingSummarises) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  WriteFile(dir / "a.bmp", SmallBmp(300, 200, true));
  WriteFile(dir / "b.gif", JpegNamedGif());
  WriteFile(dir / "c.bmp", SmallBmp(3, 3));
  WriteFile(dir / "d.bmp", {'B', 'M', 1, 2, 3});
  WriteFile(dir / "e.jpg", {0xFF});
  const std::string d = Quote(dir.string());
  const std::string bLine = "tarnwick-convert: " + dir.string() + "/b.gif: Invalid GIF signature.";
  const std::string dLine = "tarnwick-convert: " + dir.string() + "/d.bmp: Stream read error.";

  // Serial: the batch ends at b.gif; a.bmp before it stays converted.
  CliRun run = RunCli("-j 1 --to jpg " + d);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LinesStartingWith(run.output, "tarnwick-convert: "), std::vector<std::string>{bLine});
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{"a.bmp.jpg"});

  // In parallel, both bad files may run; the earlier one's message is the one shown,
  // and the good file running beside them keeps its output.
  fs::remove_all(dir / "converted");
  run = RunCli("-j 4 --to jpg " + d + "/a.bmp " + d + "/d.bmp " + d + "/b.gif");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      LinesStartingWith(run.output, "tarnwick-convert: "),
      std::vector<std::string>{"tarnwick-convert: " + dir.string() + "/d.bmp: Stream read error."});
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{"a.bmp.jpg"});

  fs::remove_all(dir / "converted");
  run = RunCli("-k -j 2 --to jpg " + d);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = LinesStartingWith(run.output, "tarnwick-convert: ");
  ASSERT_EQ(lines.size(), 3u) << run.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), bLine), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), dLine), lines.end());
  EXPECT_EQ(lines.back(), "tarnwick-convert: 2 converted, 1 left as they are, 2 failed");
  EXPECT_EQ(Names(dir / "converted"), (std::vector<std::string>{"a.bmp.jpg", "c.bmp.jpg"}));

  // Quiet: errors only, no progress lines and no summary.
  run = RunCli("-q -k --to gif " + d + "/c.bmp " + d + "/d.bmp");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, dLine + "\n");
  run = RunCli("-q --to gif " + d + "/c.bmp " + d + "/b.gif");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
}

// The walk takes what the window's file list shows, subfolders after files, and
// never "converted", hidden folders or links to folders; a folder it cannot read
// is a failure in its place.
TEST(CommandLine, FolderWalks) {
  tw::test::ScratchFolder scratch;
  const fs::path root = scratch.Path() / "pics";
  const fs::path outside = scratch.Path() / "outside";
  for (const fs::path& p : {root, root / "converted", root / ".hid", root / "sub", root / "locked",
                            root / "sub/deeper", outside})
    fs::create_directories(p);
  const std::vector<uint8_t> bmp = SmallBmp(4, 4);
  fs::copy_file(fs::path(TARNWICK_CORPUS_DIR) / "jpeg/libjpeg-turbo/testorig.jpg", root / "a.JPG");
  for (const char* name : {"B.bmp", "c.gif", ".hidden.gif", "notes.txt", "converted/x.bmp",
                           ".hid/y.bmp", "sub/d.BMP", "sub/deeper/e.bmp", "locked/f.bmp"})
    WriteFile(root / name, bmp);
  WriteFile(outside / "z.bmp", bmp);
  fs::create_directory_symlink("..", root / "sub/loop");
  fs::create_directory_symlink(outside, root / "link");
  fs::create_symlink("../B.bmp", root / "sub/filelink.bmp");

  // A file named .gif that holds a BMP fails; the JPEG is left alone with --to jpg.
  // Relative names as given: run from the scratch folder.
  const std::string cd = "cd " + Quote(scratch.Path().string()) + " && ";
  CliRun run = RunCli("-j 1 --to jpg pics", cd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LinesStartingWith(run.output, "tarnwick-convert: "),
            std::vector<std::string>{"tarnwick-convert: pics/c.gif: Invalid GIF signature."});
  EXPECT_EQ(LinesStartingWith(run.output, "["), std::vector<std::string>{"[2/3] pics/B.bmp"});
  EXPECT_EQ(Names(root / "converted"), (std::vector<std::string>{"B.bmp.jpg", "x.bmp"}));

  // Recursive, as an ordinary user so that the locked folder is unreadable.
  std::string prefix = cd;
  std::string program = TARNWICK_CLI_PATH;
  fs::permissions(root / "locked", fs::perms::none);
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    // The build folder may be closed to other users; a copy in the scratch folder is not.
    program = (scratch.Path() / "tarnwick-convert").string();
    fs::copy_file(TARNWICK_CLI_PATH, program);
    for (const auto& e : fs::recursive_directory_iterator(scratch.Path()))
      if (e.is_directory() && !e.is_symlink() && e.path() != root / "locked")
        fs::permissions(e.path(), fs::perms::all);
    fs::permissions(scratch.Path(), fs::perms::all);
    prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  run = RunCli("-k -j 1 -r --to gif pics", prefix, program);
  fs::permissions(root / "locked", fs::perms::owner_all);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(
      LinesStartingWith(run.output, "["),
      (std::vector<std::string>{"[1/7] pics/a.JPG", "[2/7] pics/B.bmp", "[5/7] pics/sub/d.BMP",
                                "[6/7] pics/sub/filelink.bmp", "[7/7] pics/sub/deeper/e.bmp"}))
      << run.output;
  EXPECT_EQ(LinesStartingWith(run.output, "tarnwick-convert: "),
            (std::vector<std::string>{
                "tarnwick-convert: pics/locked: Cannot read folder: Permission denied.",
                "tarnwick-convert: 5 converted, 1 left as they are, 1 failed"}))
      << run.output;
  EXPECT_EQ(Names(root / "sub/converted"),
            (std::vector<std::string>{"d.BMP.gif", "filelink.bmp.gif"}));
  EXPECT_FALSE(fs::exists(root / "converted/converted"));
  EXPECT_FALSE(fs::exists(root / ".hid/converted"));
  EXPECT_FALSE(fs::exists(outside / "converted"));
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ctrl+C in the middle of a batch of large pictures: the program ends with 130 at
// once, every output left is complete, and no temporary file survives.
TEST(CommandLine, InterruptLeavesOnlyCompleteOutputs) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::vector<uint8_t> big = SmallBmp(1600, 1200, true);
  for (int i = 0; i < 10; ++i) WriteFile(dir / ("p" + std::to_string(i) + ".bmp"), big);
  const pid_t pid = Spawn({TARNWICK_CLI_PATH, "-j", "2", "--to", "gif", dir.string()});
  // Wait for the first complete output, so conversions are surely running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto completed = [&] {
    size_t n = 0;
    for (const std::string& name : Names(dir / "converted")) n += name[0] != '.';
    return n;
  };
  while (completed() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // An interrupt before any output proves nothing about outputs left behind.
  ASSERT_GT(completed(), 0u) << "no output within 60 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const std::vector<std::string> left = Names(dir / "converted");
  EXPECT_LT(left.size(), 10u);
  for (const std::string& name : left) {
    EXPECT_NE(name[0], '.') << "temporary left: " << name;
    const std::vector<uint8_t> bytes = tw::test::ReadFile(dir / "converted" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(bytes.back(), 0x3B) << name << " is incomplete";
  }
}

// Names up to the file system's limit convert; one byte more fails by name.
TEST(CommandLine, LongestNameConvertsOneMoreFails) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 8);
  // Output names add ".jpg": an input of limit - 4 bytes gives an output of limit.
  const std::string fits = std::string(static_cast<size_t>(limit - 8), 'a') + ".bmp";
  const std::string over = std::string(static_cast<size_t>(limit - 7), 'b') + ".bmp";
  WriteFile(dir / fits, SmallBmp(5, 5));
  WriteFile(dir / over, SmallBmp(5, 5));
  const CliRun run =
      RunCli("-k -q --to jpg " + Quote((dir / fits).string()) + " " + Quote((dir / over).string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "tarnwick-convert: " + (dir / over).string() + ": Cannot create file " +
                            (dir / "converted" / (over + ".jpg")).string() +
                            ": File name too long.\n");
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{fits + ".jpg"});
}

}  // namespace
