// tarnwick-convert in scripts and logs: what it tells about damaged pictures, how
// it ends on a signal, file lists, dry runs, the summary and JSON lines.
#include <gtest/gtest.h>

#include <dirent.h>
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

#include "tests/cli/ShellQuote.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::Names;
using tw::test::Quote;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

struct Run {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program through the shell, its two outputs kept apart. prefix goes
// before the program (a cd, a pipe into it).
Run RunCli(const fs::path& scratch, const std::string& args, const std::string& prefix = "") {
  const fs::path errors = scratch / "stderr.txt";
  const std::string cmd =
      prefix + Quote(TARNWICK_CLI_PATH) + " " + args + " 2>" + Quote(errors.string());
  FILE* pipe = ::popen(cmd.c_str(), "r");
  Run run;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadText(errors);
  fs::remove(errors);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t candidate = std::atoi(entry->d_name);
    if (candidate <= 0) continue;
    const std::string stat = ReadText("/proc/" + std::string(entry->d_name) + "/stat");
    // "pid (name) state ppid ...": the name may hold anything, so read after its ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid)
      children.push_back(candidate);
  }
  ::closedir(proc);
  return children;
}

// Ctrl+C in a shell loop over the program stops the loop, not just the program
// running at the time. Two ways a shell learns of it: the terminal signals the
// whole process group and bash then stops only if its child died by the signal;
// a signal to the program alone makes sh (dash) stop only for the same reason.
// The first run converts enough to be caught mid-batch; each later one would
// leave a mark.
TEST(Interrupt, ShellLoopStopsWithTheProgram) {
  struct Case {
    const char* shell;
    bool wholeGroup;
  };
  for (const Case c : {Case{"/bin/sh", false}, Case{"/bin/bash", true}}) {
    if (!fs::exists(c.shell)) continue;
    tw::test::ScratchFolder scratch;
    const fs::path dir = scratch.Path();
    fs::create_directories(dir / "big");
    WriteFile(dir / "big/p0.bmp", SmallBmp(1600, 1200, true));
    for (int i = 1; i < 400; ++i)
      fs::create_hard_link(dir / "big/p0.bmp", dir / "big" / ("p" + std::to_string(i) + ".bmp"));
    WriteFile(dir / "small.bmp", SmallBmp(4, 4));
    const std::string loop = "for f in big small.bmp small.bmp; do " + Quote(TARNWICK_CLI_PATH) +
                             " -q -j 2 --to gif \"$f\"; echo \"$f\" >> marks; done";
    const pid_t shell = ::fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(c.shell, c.shell, "-c", loop.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(shell, shell);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto started = [&] {
      for (const std::string& name : Names(dir / "big/converted"))
        if (name[0] != '.') return true;
      return false;
    };
    while (!started() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started()) << c.shell << ": no output within 60 s";
    if (c.wholeGroup) {
      ASSERT_EQ(::kill(-shell, SIGINT), 0);
    } else {
      const std::vector<pid_t> program = ChildrenOf(shell);
      ASSERT_EQ(program.size(), 1u) << c.shell;
      ASSERT_EQ(::kill(program[0], SIGINT), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    EXPECT_FALSE(fs::exists(dir / "marks")) << c.shell << " went on: " << ReadText(dir / "marks");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.shell << " " << status;
    EXPECT_FALSE(fs::exists(dir / "converted")) << c.shell;
  }
}

}  // namespace
