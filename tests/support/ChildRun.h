// Runs a piece of work in a forked child and measures what it cost there, so a
// test can bound the time and memory a hostile input takes without putting the
// test process itself at risk.
#pragma once

#include <functional>
#include <string>

namespace tw::test {

struct ChildOutcome {
  bool finished = false;   // the child reported before the deadline (else it was killed)
  std::string result;      // what the work returned, or "error: " and an exception's text
  double cpuSeconds = 0;   // user and system time the work took
  long peakGrowthKiB = 0;  // peak resident size above the size at the fork
};

ChildOutcome RunInChild(const std::function<std::string()>& work, double wallLimitSeconds);

}  // namespace tw::test
