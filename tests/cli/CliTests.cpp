// tarnwick-convert run as a user runs it: messages, exit statuses, folder walks,
// interrupts and file name limits, checked on what the process leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

#include "tests/cli/ShellRun.h"
#include "tests/conversion/BatchFixture.h"

extern char** environ;

namespace fs = std::filesystem;
using tw::test::Names;
using tw::test::Quote;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

struct CliRun {
  int status = -1;  // exit status, or -1 when killed
  std::string output;
};

// Runs the program through the shell with its messages (stderr) captured.
CliRun RunCli(const std::string& args, const std::string& prefix = "",
              const std::string& program = TARNWICK_CLI_PATH) {
  const tw::test::ShellRun run = tw::test::RunShell(prefix + Quote(program) + " " + args + " 2>&1");
  return {run.status, run.out};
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

  // Serial: the batch ends at b.gif; a.bmp before it stays converted. The summary
  // counts the files never started.
  CliRun run = RunCli("-j 1 --to jpg " + d);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      LinesStartingWith(run.output, "tarnwick-convert: "),
      (std::vector<std::string>{
          bLine, "tarnwick-convert: 1 converted, 0 left as they are, 1 failed, 3 not started"}));
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{"a.bmp.jpg"});

  // In parallel, both bad files may run; the earlier one's message is the one shown,
  // and the good file running beside them keeps its output.
  fs::remove_all(dir / "converted");
  run = RunCli("-q -j 4 --to jpg " + d + "/a.bmp " + d + "/d.bmp " + d + "/b.gif");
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
  EXPECT_EQ(
      LinesStartingWith(run.output, "tarnwick-convert: "),
      (std::vector<std::string>{"tarnwick-convert: pics/c.gif: Invalid GIF signature.",
                                "tarnwick-convert: 1 converted, 1 left as they are, 1 failed"}));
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
  // Run as another user, the link inside the folder is not that user's: left alone.
  const bool foreignLink = ::geteuid() == 0;
  std::vector<std::string> converted = {"[1/7] pics/a.JPG", "[2/7] pics/B.bmp",
                                        "[5/7] pics/sub/d.BMP", "[6/7] pics/sub/filelink.bmp",
                                        "[7/7] pics/sub/deeper/e.bmp"};
  std::vector<std::string> messages = {
      "tarnwick-convert: pics/locked: Cannot read folder: Permission denied.",
      "tarnwick-convert: 5 converted, 1 left as they are, 1 failed"};
  if (foreignLink) {
    converted.erase(converted.begin() + 3);
    converted.back() = "[7/7] pics/sub/deeper/e.bmp";
    messages.insert(messages.begin() + 1,
                    "tarnwick-convert: pics/sub/filelink.bmp: left as it is: a symbolic link "
                    "owned by another user");
    messages.back() = "tarnwick-convert: 4 converted, 2 left as they are, 1 failed";
  }
  EXPECT_EQ(LinesStartingWith(run.output, "["), converted) << run.output;
  EXPECT_EQ(LinesStartingWith(run.output, "tarnwick-convert: "), messages) << run.output;
  const std::vector<std::string> outputs =
      foreignLink ? std::vector<std::string>{"d.BMP.gif"}
                  : std::vector<std::string>{"d.BMP.gif", "filelink.bmp.gif"};
  EXPECT_EQ(Names(root / "sub/converted"), outputs);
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

// Ctrl+C in the middle of a batch of large pictures: the program ends by SIGINT at
// once, every output left is complete, and no temporary file survives.
TEST(CommandLine, InterruptLeavesOnlyCompleteOutputs) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  // Enough pictures that even a fast machine is far from done when the first outputs
  // are put in place (they appear in groups, each once its data is on the disk, up to
  // half a second after the first is ready). Hard links make them cost one file.
  WriteFile(dir / "p0.bmp", SmallBmp(1600, 1200, true));
  constexpr size_t kPictures = 400;
  for (size_t i = 1; i < kPictures; ++i)
    fs::create_hard_link(dir / "p0.bmp", dir / ("p" + std::to_string(i) + ".bmp"));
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
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const std::vector<std::string> left = Names(dir / "converted");
  EXPECT_LT(left.size(), kPictures);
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

// A run as user 65534 (through setpriv, for root) on a copy of the program, with
// the scratch folder open to that user. Empty program when it cannot be arranged.
std::string ProgramForOtherUser(const fs::path& scratch, std::string& prefix) {
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) return "";
  const std::string program = (scratch / "tarnwick-convert").string();
  fs::copy_file(TARNWICK_CLI_PATH, program);
  fs::permissions(scratch, fs::perms::all);
  prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  return program;
}

// Everything that cannot be examined or written is a failure with the system's
// reason, never a silent success: a missing argument, an entry of a folder that
// cannot be searched, a file that cannot be opened, a folder too deep for a path,
// and an output folder that cannot be made.
TEST(CommandLine, WhatCannotBeReadOrWrittenFailsWithItsReason) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::string cd = "cd " + Quote(dir.string()) + " && ";
  CliRun run = RunCli("-q --to jpg missing", cd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "tarnwick-convert: missing: Cannot open file " +
                            (dir / "missing").string() + ": No such file or directory.\n");

  // A folder nested deeper than a path can name: the walk reports it in its place.
  fs::create_directory(dir / "deep");
  std::string relative = "deep";
  const std::string segment(200, 'd');
  int fd = ::open((dir / "deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
    const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    relative += "/" + segment;
  }
  const std::vector<uint8_t> bmp = SmallBmp(4, 4);
  const int file = ::openat(fd, "x.bmp", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, bmp.data(), bmp.size()), static_cast<ssize_t>(bmp.size()));
  ::close(file);
  ::close(fd);
  run = RunCli("-k -r --to jpg deep", cd);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(": File name too long."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0 converted, 0 left as they are, 1 failed"), std::string::npos);

  std::string prefix = cd;
  const std::string program = ProgramForOtherUser(dir, prefix);
  if (program.empty()) GTEST_SKIP() << "the rest needs root and setpriv";
  fs::create_directories(dir / "pics/sub");
  WriteFile(dir / "pics/a.bmp", bmp);
  WriteFile(dir / "pics/sub/b.bmp", bmp);
  WriteFile(dir / "closed.bmp", bmp);
  fs::create_directory(dir / "readonly");
  WriteFile(dir / "readonly/c.bmp", bmp);
  for (const char* p : {"pics", "pics/sub", "pics/a.bmp", "pics/sub/b.bmp"})
    ::chmod((dir / p).c_str(), 0644);  // chmod -R 644: names readable, nothing searchable
  ::chmod((dir / "closed.bmp").c_str(), 0);
  ::chmod((dir / "readonly").c_str(), 0555);
  ::chmod((dir / "readonly/c.bmp").c_str(), 0644);
  run = RunCli("-k -j 1 -r --to jpg pics closed.bmp readonly", prefix, program);
  EXPECT_EQ(run.status, 1);
  const std::string abs = dir.string();
  EXPECT_EQ(LinesStartingWith(run.output, "tarnwick-convert: "),
            (std::vector<std::string>{
                "tarnwick-convert: pics/a.bmp: Cannot open file " + abs +
                    "/pics/a.bmp: Permission denied.",
                "tarnwick-convert: pics/sub: Cannot read folder: Permission denied.",
                "tarnwick-convert: closed.bmp: Cannot open file " + abs +
                    "/closed.bmp: Permission denied.",
                "tarnwick-convert: readonly/c.bmp: Cannot create file " + abs +
                    "/readonly/converted/c.bmp.jpg: Permission denied.",
                "tarnwick-convert: 0 converted, 0 left as they are, 4 failed"}))
      << run.output;
}

// A file size limit (SIGXFSZ) fails the write with its reason and the batch goes
// on under -k; a closed output pipe (SIGPIPE) only stops the printing.
TEST(CommandLine, FileSizeLimitAndClosedPipeEndNoBatch) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  WriteFile(dir / "big.bmp", SmallBmp(400, 300, true));
  WriteFile(dir / "small.bmp", SmallBmp(4, 4));
  const CliRun run = RunCli("-k -j 1 --to gif " + Quote(dir.string()), "ulimit -f 8; ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      LinesStartingWith(run.output, "tarnwick-convert: "),
      (std::vector<std::string>{
          "tarnwick-convert: " + dir.string() + "/big.bmp: Stream write error: File too large.",
          "tarnwick-convert: 1 converted, 0 left as they are, 1 failed"}));
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{"small.bmp.gif"});

  fs::remove_all(dir / "converted");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  std::vector<std::string> args = {TARNWICK_CLI_PATH, "-j", "1", "--to", "jpg", dir.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(dir / "converted"), (std::vector<std::string>{"big.bmp.jpg", "small.bmp.jpg"}));
}

// Names print as ls quotes them: a newline or an escape sequence in a name can
// neither forge a line nor reach the terminal.
TEST(CommandLine, NamesWithControlBytesArePrintedQuoted) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::string name = "a\nb\033[31m.bmp";
  WriteFile(dir / name, {'B', 'M', 1});
  WriteFile(dir / "ok.bmp", SmallBmp(4, 4));
  const std::string cd = "cd " + Quote(dir.string()) + " && ";
  const CliRun run = RunCli("-k -j 1 --to jpg " + Quote(name) + " ok.bmp", cd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.find('\033'), std::string::npos);
  EXPECT_EQ(run.output,
            "tarnwick-convert: 'a'$'\\n''b'$'\\033''[31m.bmp': Stream read error.\n"
            "[2/2] ok.bmp\n"
            "tarnwick-convert: 1 converted, 0 left as they are, 1 failed\n");
}

// Fewer threads than asked for (a process limit): the batch runs on those it has
// and says so. The limit binds only a user other than root, with no other process.
TEST(CommandLine, FewerThreadsThanAskedForStillConvertEverything) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an unused user";
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) WriteFile(dir / name, SmallBmp(8, 8));
  const std::string program = (dir / "tarnwick-convert").string();
  fs::copy_file(TARNWICK_CLI_PATH, program);
  fs::permissions(dir, fs::perms::all);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open((dir / "log").c_str(), O_WRONLY | O_CREAT, 0666);
    ::dup2(out, STDERR_FILENO);
    const rlimit one{1, 1};
    constexpr uid_t kUnused = 54321;
    if (::setresgid(kUnused, kUnused, kUnused) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0 ||
        ::setresuid(kUnused, kUnused, kUnused) != 0)
      ::_exit(100);
    // The leak check at exit needs a thread of its own, which the limit refuses.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::execl(program.c_str(), program.c_str(), "-k", "-j", "3", "--to", "gif", dir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<uint8_t> log = tw::test::ReadFile(dir / "log");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("tarnwick-convert: only 1 of 3 threads could be started: Resource "
                      "temporarily unavailable.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Names(dir / "converted"),
            (std::vector<std::string>{"a.bmp.gif", "b.bmp.gif", "c.bmp.gif"}));
}

}  // namespace
