// What tarnwick-convert prints while a batch runs: one progress line redrawn in
// place on a terminal, plain lines otherwise, only errors when quiet.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/FileWalk.h"
#include "conversion/ParallelBatch.h"

namespace tw::cli {

enum class ProgressStyle { Terminal, Lines, Quiet };

// The message, then ": " + cause when there is one, with the window's full-stop
// rule applied: what a failure says, unescaped.
std::string FailureText(const BatchFailure& failure);

// "tarnwick-convert: " + display + ": " + message, then ": " + cause when there is
// one, with the window's full-stop rule applied to the whole line.
std::string FailureLine(const std::string& display, const BatchFailure& failure);

// The line that ends every run: "tarnwick-convert: 3 converted, 1 left as they are,
// 0 failed", the files a stopped batch never started after that; a dry run counts
// what it would convert.
std::string SummaryLine(const ParallelBatchResult& result, bool dryRun = false,
                        const ConvertSettings& settings = {});

class Progress final : public ParallelBatchObserver {
 public:
  Progress(const std::vector<WalkedFile>& files, ProgressStyle style, bool verbose,
           bool printFailures, std::FILE* out);

  void FileConverted(size_t index, uint64_t pixels) override;
  void FileSkipped(size_t index) override;
  void OutputKept(size_t index, ItemOutcome why) override;
  void FileFailed(size_t index, const BatchFailure& failure) override;
  void FileWarning(size_t index, const std::string& message) override;
  void FewerJobs(size_t running, size_t asked, const std::string& reason) override;

  // The work each file stands for (its pixels), for the time left; without it the
  // files' sizes serve.
  void EstimateWork(std::vector<uint64_t> work);

  // Draws the last state and ends the progress line.
  void Finish();

  // Whether a progress line is on screen without its line end (for a signal).
  static bool LineOpen();

 private:
  using Clock = std::chrono::steady_clock;
  void Done(size_t index);
  uint64_t Work(size_t index) const;
  std::string StatusLine(double seconds) const;
  void Draw(bool force);
  void PrintLine(const std::string& line);
  void Emit(const std::string& text);

  const std::vector<WalkedFile>& files_;
  ProgressStyle style_;
  bool verbose_;
  bool printFailures_;
  std::FILE* out_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
  size_t done_ = 0;
  size_t failed_ = 0;
  uint64_t pixels_ = 0;
  std::vector<uint64_t> work_;  // per file; empty: the files' sizes
  uint64_t workDone_ = 0;
  uint64_t workTotal_ = 0;
  std::string lastName_;  // the file finished last, shown at the end of the line
  // Without -v, a file's first reader warning and how many followed, printed in
  // one line once the file is converted.
  struct Warnings {
    std::string first;
    size_t more = 0;
  };
  std::map<size_t, Warnings> warnings_;
  bool broken_ = false;  // a write failed: print nothing more
};

}  // namespace tw::cli
