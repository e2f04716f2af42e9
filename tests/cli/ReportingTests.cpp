// tarnwick-convert in scripts and logs: what it tells about damaged pictures, how
// it ends on a signal, file lists, dry runs, the summary and JSON lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/ShellRun.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::Names;
using tw::test::Quote;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

using CliRun = tw::test::ShellRun;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs command through the shell, its standard output and error kept apart.
CliRun RunShell(const fs::path& scratch, const std::string& command) {
  return tw::test::RunShell(command, scratch / "stderr.txt");
}

// The program run in folder, with prefix before it (a pipe into it).
CliRun RunCli(const fs::path& folder, const std::string& args, const std::string& prefix = "") {
  return RunShell(folder, "cd " + Quote(folder.string()) + " && " + prefix +
                              Quote(TARNWICK_CLI_PATH) + " " + args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ctrl+C in a shell loop over the program stops the loop, not just the program
// running at the time. The terminal signals the whole process group; bash then
// stops only when its child died by the signal (an exit status of 130 lets the
// loop go on), so bash is where the way the program ends shows. dash ends on the
// signal itself either way. The first run is caught mid-batch; each later one
// would leave a mark.
TEST(Interrupt, ShellLoopStopsWithTheProgram) {
  for (const char* shell : {"/bin/bash", "/bin/sh"}) {
    if (!fs::exists(shell)) continue;
    tw::test::ScratchFolder scratch;
    const fs::path dir = scratch.Path();
    fs::create_directories(dir / "big");
    WriteFile(dir / "big/p0.bmp", SmallBmp(1600, 1200, true));
    for (int i = 1; i < 400; ++i)
      fs::create_hard_link(dir / "big/p0.bmp", dir / "big" / ("p" + std::to_string(i) + ".bmp"));
    WriteFile(dir / "small.bmp", SmallBmp(4, 4));
    const std::string loop = "for f in big small.bmp small.bmp; do " + Quote(TARNWICK_CLI_PATH) +
                             " -q -j 2 --to gif \"$f\"; echo \"$f\" >> marks; done";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(shell, shell, "-c", loop.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto started = [&] {
      for (const std::string& name : Names(dir / "big/converted"))
        if (name[0] != '.') return true;
      return false;
    };
    while (!started() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started()) << shell << ": no output within 60 s";
    ASSERT_EQ(::kill(-pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(fs::exists(dir / "marks")) << shell << " went on: " << ReadText(dir / "marks");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << shell << " " << status;
    EXPECT_FALSE(fs::exists(dir / "converted")) << shell;
  }
}

// A JPEG cut short, beside a sound picture: the warning line by default, every
// warning with -v, none with -q, a failure with --strict (no output, exit 1), and
// the first warning with the count in a JSON record.
TEST(Warnings, DamagedPictureSaysSoOnceStrictFailsIt) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::vector<uint8_t> jpeg =
      tw::test::ReadFile(fs::path(TARNWICK_CORPUS_DIR) / "jpeg/libjpeg-turbo/testorig.jpg");
  WriteFile(dir / "cut.jpg", {jpeg.begin(), jpeg.begin() + 3000});
  WriteFile(dir / "good.bmp", SmallBmp(4, 4));
  const std::string warning = "cut.jpg: warning: Premature end of JPEG file";
  const std::string failure = "tarnwick-convert: cut.jpg: Premature end of JPEG file.";
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> err;
    bool damagedOutput;  // converted/cut.jpg.gif made
    bool goodOutput;     // converted/good.bmp.gif made
  };
  const std::string both = " cut.jpg good.bmp";
  const Case cases[] = {
      {"-j 1" + both,
       0,
       {warning + " (and 1 more)", "[1/2] cut.jpg", "[2/2] good.bmp",
        "tarnwick-convert: 2 converted, 0 left as they are, 0 failed"},
       true,
       true},
      {"-j 1 -q" + both, 0, {}, true, true},
      {"-j 1 -v cut.jpg",
       0,
       {warning, "cut.jpg: warning: Corrupt JPEG data: premature end of data segment",
        "[1/1] cut.jpg", "tarnwick-convert: 1 converted, 0 left as they are, 0 failed"},
       true,
       false},
      {"-j 1 --strict" + both,
       1,
       {failure, "tarnwick-convert: 0 converted, 0 left as they are, 1 failed, 1 not started"},
       false,
       false},
      {"-j 1 --strict -k -q" + both, 1, {failure}, false, true},
      {"-j 1 --strict -v -q" + both,
       1,
       {warning, "cut.jpg: warning: Corrupt JPEG data: premature end of data segment", failure},
       false,
       false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "converted");
    const CliRun run = RunCli(dir, "--to gif " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(Lines(run.err), c.err) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(fs::exists(dir / "converted/cut.jpg.gif"), c.damagedOutput) << c.args;
    EXPECT_EQ(fs::exists(dir / "converted/good.bmp.gif"), c.goodOutput) << c.args;
  }
  const CliRun json = RunCli(dir, "-j 1 --json --to gif cut.jpg");
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(
      Lines(json.out),
      (std::vector<std::string>{
          R"({"type":"file","path":"cut.jpg","outcome":"converted","output":"converted/cut.jpg.gif","pixels":33823,"warning":"Premature end of JPEG file","warnings":2})",
          R"({"type":"summary","converted":1,"skipped":0,"failed":0,"up_to_date":0,"not_replaced":0,"not_started":0,"dry_run":false})"}));
}

// --files-from: names as they stand (a space, a leading dash, a newline with -0),
// after the path arguments, from a file or standard input; a list that cannot be
// read, or one holding NUL bytes without -0, ends the run before anything starts.
TEST(FileLists, NamesComeWholeFromFilesAndStandardInput) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  for (const char* name : {"a b.bmp", "-d.bmp", "n\nl.bmp", "arg.bmp"})
    WriteFile(dir / name, SmallBmp(2, 2));
  WriteFile(dir / "list0", {'a', ' ', 'b', '.', 'b', 'm', 'p', 0,   'n', '\n', 'l', '.',
                            'b', 'm', 'p', 0,   '-', 'd', '.', 'b', 'm', 'p',  0});
  struct Case {
    std::string prefix;  // before the program
    std::string args;
    std::vector<std::string> converted;
  };
  const Case cases[] = {
      {"printf '%s\\n' 'a b.bmp' '' -d.bmp | ",
       "--files-from - arg.bmp",
       {"[1/3] arg.bmp", "[2/3] a b.bmp", "[3/3] -d.bmp"}},
      {"", "-0 --files-from list0", {"[1/3] a b.bmp", "[2/3] 'n'$'\\n''l.bmp'", "[3/3] -d.bmp"}},
      {"cat list0 | ",
       "--files-from=- --null",
       {"[1/3] a b.bmp", "[2/3] 'n'$'\\n''l.bmp'", "[3/3] -d.bmp"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "converted");
    const CliRun run = RunCli(dir, "-j 1 --to gif " + c.args, c.prefix);
    EXPECT_EQ(run.status, 0) << c.args << run.err;
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), c.converted.size() + 1) << c.args << run.err;
    lines.pop_back();
    EXPECT_EQ(lines, c.converted) << c.args;
    EXPECT_EQ(Names(dir / "converted").size(), c.converted.size()) << c.args;
  }
  fs::remove_all(dir / "converted");
  CliRun run = RunCli(dir, "--to gif --files-from missing arg.bmp");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tarnwick-convert: cannot read the file list 'missing': No such file or directory\n");
  run = RunCli(dir, "--to gif --files-from list0");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tarnwick-convert: the file list 'list0' holds NUL bytes (use -0 for a list from find "
            "-print0)\n");
  EXPECT_FALSE(fs::exists(dir / "converted"));
}

// --dry-run names each output it would write and reports what it would leave or
// cannot open as a real run does, but makes no folder and removes no temporary;
// with --json its records say "would convert" and give the pixels from the header
// (BMP bottom-up, top-down and with the old core header, GIF, and a JPEG whose
// frame header comes after a 60 KiB block).
TEST(DryRun, ListsWithoutWritingAndReadsSizesFromHeaders) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  WriteFile(dir / "a.bmp", SmallBmp(30, 20));
  std::vector<uint8_t> topDown = SmallBmp(7, 5);
  topDown[25] = 0xFF, topDown[24] = 0xFF, topDown[23] = 0xFF, topDown[22] = 0xFB;  // height -5
  WriteFile(dir / "b.bmp", topDown);
  WriteFile(dir / "c.bmp",
            {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 9, 0, 4, 0, 1, 0, 24, 0});
  WriteFile(dir / "d.gif", {'G', 'I', 'F', '8', '9', 'a', 0x10, 0x01, 0x03, 0x00});
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0xF0, 0x02};
  jpeg.resize(jpeg.size() + 0xF000, 0);
  for (uint8_t b : {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x02, 0x58, 0x03, 0x20}) jpeg.push_back(b);
  WriteFile(dir / "e.jpg", jpeg);
  WriteFile(dir / "f.gif", {'x'});  // no header: the size, for the time left only
  fs::create_directory(dir / "converted");
  const fs::path stale = dir / "converted/.tarnwick-AbCdEfGh";
  WriteFile(stale, {1});
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));

  CliRun run = RunCli(dir, "--dry-run -k --to gif . missing.bmp");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "./a.bmp -> ./converted/a.bmp.gif",
                                "./b.bmp -> ./converted/b.bmp.gif",
                                "./c.bmp -> ./converted/c.bmp.gif",
                                "./e.jpg -> ./converted/e.jpg.gif",
                            }));
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "./d.gif: skipped (nothing to convert for this target)",
                "./f.gif: skipped (nothing to convert for this target)",
                "tarnwick-convert: missing.bmp: Cannot open file " +
                    (dir / "missing.bmp").string() + ": No such file or directory.",
                "tarnwick-convert: 4 to be converted, 2 left as they are, 1 failed"}));
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{".tarnwick-AbCdEfGh"});

  const auto record = [](const std::string& name, const std::string& output,
                         const std::string& pixels) {
    return R"({"type":"file","path":")" + name + R"(","outcome":"would convert","output":")" +
           output + R"(","pixels":)" + pixels + "}";
  };
  run = RunCli(dir, "--dry-run --json --to gif b.bmp c.bmp e.jpg d.gif");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      Lines(run.out),
      (std::vector<std::string>{
          record("b.bmp", "converted/b.bmp.gif", "35"),
          record("c.bmp", "converted/c.bmp.gif", "36"),
          record("e.jpg", "converted/e.jpg.gif", "480000"),
          R"({"type":"file","path":"d.gif","outcome":"skipped"})",
          R"({"type":"summary","converted":3,"skipped":1,"failed":0,"up_to_date":0,"not_replaced":0,"not_started":0,"dry_run":true})"}));
  run = RunCli(dir, "--dry-run --json --to jpg d.gif f.gif");
  EXPECT_EQ(
      Lines(run.out),
      (std::vector<std::string>{
          record("d.gif", "converted/d.gif.jpg", "816"),
          record("f.gif", "converted/f.gif.jpg", "null"),
          R"({"type":"summary","converted":2,"skipped":0,"failed":0,"up_to_date":0,"not_replaced":0,"not_started":0,"dry_run":true})"}));
  EXPECT_EQ(Names(dir / "converted"), std::vector<std::string>{".tarnwick-AbCdEfGh"});
}

// Names in JSON strings: quotes, backslashes and control characters escaped,
// valid UTF-8 as it is, and a byte that is no UTF-8 as \uDC00 + the byte, so the
// name's bytes can be had back. A failure carries its message.
TEST(Json, NamesAndMessagesAreEscaped) {
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::string name = "q\"\\\x01\n\xC3\xA9\xFF.gif";
  WriteFile(dir / name, std::vector<uint8_t>(16, 'x'));
  const CliRun run = RunCli(dir, "--json -k --to jpg *.gif");
  EXPECT_EQ(run.status, 1);
  const std::string escaped = R"(q\"\\\u0001\n)"
                              "\xC3\xA9"
                              R"(\uDCFF.gif)";
  EXPECT_EQ(
      Lines(run.out),
      (std::vector<std::string>{
          R"({"type":"file","path":")" + escaped +
              R"(","outcome":"failed","message":"Invalid GIF signature."})",
          R"({"type":"summary","converted":0,"skipped":0,"failed":1,"up_to_date":0,"not_replaced":0,"not_started":0,"dry_run":false})"}));
  // Standard error keeps the failure line, as with -q.
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
}

// On a terminal the progress line never grows past the terminal's width, however
// long or wide the name of the file just done (CJK characters take two columns).
TEST(Progress, LineFitsANarrowTerminal) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
  tw::test::ScratchFolder scratch;
  const fs::path dir = scratch.Path();
  const std::string wide =
      "\xE5\x86\x99\xE7\x9C\x9F\xE5\x86\x99\xE7\x9C\x9F\xE5\x86\x99\xE7\x9C\x9F";
  for (const std::string& name :
       {std::string("a-rather-long-name-for-a-small-picture.bmp"), wide + ".bmp"})
    WriteFile(dir / name, SmallBmp(4, 4));
  const std::string command = "stty cols 24 rows 5; " + Quote(TARNWICK_CLI_PATH) +
                              " -j 1 --no-sync --to gif " + Quote(dir.string());
  const CliRun run = RunShell(dir, "script -qec " + Quote(command) + " /dev/null");
  ASSERT_NE(run.out.find("2/2 files"), std::string::npos) << run.out;
  // Each drawing starts with a carriage return and a clear to the end of the line.
  size_t drawings = 0;
  for (size_t at = run.out.find("\r\033[K"); at != std::string::npos;
       at = run.out.find("\r\033[K", at + 1)) {
    const size_t from = at + 4;
    const std::string line = run.out.substr(from, run.out.find_first_of("\r\n", from) - from);
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<uint8_t>(line[i]);
      if ((byte & 0xC0) == 0x80) continue;
      columns += byte >= 0xE0 ? 2 : 1;  // the wide characters are the only 3-byte ones
    }
    EXPECT_LE(columns, 23u) << line;
    ++drawings;
  }
  EXPECT_GT(drawings, 0u);
}

// Each option of scripts and logs is in --help, the man page and the completion,
// and one that lacks its value is a usage error.
TEST(Options, ScriptOptionsAreDocumentedAndChecked) {
  tw::test::ScratchFolder scratch;
  const std::string help = RunCli(scratch.Path(), "--help").out;
  const std::string man = ReadText(fs::path(TARNWICK_SOURCE_DIR) / "cli/tarnwick-convert.1");
  const std::string completion =
      ReadText(fs::path(TARNWICK_SOURCE_DIR) / "cli/tarnwick-convert.bash-completion");
  for (const std::string option : {"strict", "files-from", "null", "dry-run", "json"}) {
    EXPECT_NE(help.find("--" + option), std::string::npos) << option;
    std::string escaped = "\\-\\-";
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(escaped), std::string::npos) << option;
    EXPECT_NE(completion.find("--" + option), std::string::npos) << option;
  }
  EXPECT_NE(help.find("-0, --null"), std::string::npos);
  const CliRun missing = RunCli(scratch.Path(), "--to gif --files-from");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(Lines(missing.err).front(), "tarnwick-convert: option '--files-from' needs a value");
  // A list alone is enough; an empty one converts nothing and says so.
  const CliRun empty = RunCli(scratch.Path(), "--to gif --files-from /dev/null");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "tarnwick-convert: 0 converted, 0 left as they are, 0 failed\n");
}

}  // namespace
