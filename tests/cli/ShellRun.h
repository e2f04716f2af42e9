// Running commands through the shell for the command-line tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tw::test {

// text as one shell word, whatever it holds.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ShellRun {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;  // standard output
  std::string err;  // standard error, when it was kept apart
};

// Runs command through the shell and takes its standard output. With errors, a
// scratch file, standard error goes there and is read back into err; without,
// it goes where the test's own goes (a command may send it along with " 2>&1").
inline ShellRun RunShell(const std::string& command, const std::filesystem::path& errors = {}) {
  const std::string line = errors.empty() ? command : command + " 2>" + Quote(errors.string());
  FILE* pipe = ::popen(line.c_str(), "r");
  ShellRun run;
  if (pipe == nullptr) return run;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!errors.empty()) {
    std::ifstream in(errors, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    std::filesystem::remove(errors);
  }
  return run;
}

}  // namespace tw::test
