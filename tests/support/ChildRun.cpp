/*
 * Runs work in a forked child that measures CPU time and resident growth around the work. The
 * child writes a header line and the result into a pipe, then exits. The parent reads until end of
 * file or the wall deadline and kills the child on timeout. It always reaps the child and parses
 * the header only from a complete report.
 */
#include "tests/support/ChildRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace tw::test {

namespace {

// For example, {2, 500000} gives 2.5 seconds.
double Seconds(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// write may take fewer bytes than asked, so it loops. On an error it stops, and the parent then
// gets a short report.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// The child's report: "cpu growth\n" then the result.
[[noreturn]] void RunAndReport(const std::function<std::string()>& work, int fd) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  std::string result;
  try {
    // An exception becomes an "error: " result so the parent still gets a report.
    result = work();
  } catch (const std::exception& e) {
    result = std::string("error: ") + e.what();
  }
  ::getrusage(RUSAGE_SELF, &after);
  // Only the growth in user plus system time is counted, so time spent before the work is left
  // out.
  const double cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                     Seconds(before.ru_stime);
  char head[64];
  // ru_maxrss is the peak so far, so the difference is how far the peak rose during the work. A
  // header looks like "0.125 2048\n".
  std::snprintf(head, sizeof head, "%.3f %ld\n", cpu, after.ru_maxrss - before.ru_maxrss);
  WriteAll(fd, head + result);
  ::_exit(0);
}

}  // namespace

ChildOutcome RunInChild(const std::function<std::string()>& work, double wallLimitSeconds) {
  ChildOutcome outcome;
  int fds[2];
  // If the pipe or fork fails, the outcome stays unfinished, the same as after a timeout.
  if (::pipe(fds) != 0) return outcome;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunAndReport(work, fds[1]);
  }
  ::close(fds[1]);
  std::string report;
  bool ended = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(long(wallLimitSeconds * 1000));
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // On a poll timeout or error it loops again, recomputing the time left, until the deadline
    // check ends the loop.
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // A read of 0 is end of file, meaning the child has closed its end by exiting.
    if (n <= 0)
      ended = true;
    else
      report.append(buffer, size_t(n));
  }
  ::close(fds[0]);
  // The child is killed only on timeout, but it is reaped either way.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const size_t line = report.find('\n');
  // A report with no newline counts as unfinished, because the child ended before writing its
  // header.
  if (!ended || line == std::string::npos) return outcome;
  outcome.finished = true;
  // The header gives the two numbers, and the result is everything after the first newline.
  std::sscanf(report.c_str(), "%lf %ld", &outcome.cpuSeconds, &outcome.peakGrowthKiB);
  outcome.result = report.substr(line + 1);
  return outcome;
}

}  // namespace tw::test
