// What tarnwick-convert prints while a batch runs: one progress line redrawn in
// place on a terminal, plain lines otherwise, only errors when quiet.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/FileWalk.h"
#include "conversion/ParallelBatch.h"

namespace tw::cli {

enum class ProgressStyle { Terminal, Lines, Quiet };

// "tarnwick-convert: " + display + ": " + message, then ": " + cause when there is
// one, with the window's full-stop rule applied to the whole line.
std::string FailureLine(const std::string& display, const BatchFailure& failure);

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

  // Draws the last state and ends the progress line.
  void Finish();

  // Whether a progress line is on screen without its line end (for a signal).
  static bool LineOpen();

 private:
  using Clock = std::chrono::steady_clock;
  void Done(size_t index);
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
  uint64_t bytesDone_ = 0;
  uint64_t bytesTotal_ = 0;
  bool broken_ = false;  // a write failed: print nothing more
};

}  // namespace tw::cli
