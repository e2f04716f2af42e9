#include "cli/Progress.h"

#include <atomic>
#include <cstdio>

#include "cli/TerminalText.h"
#include "conversion/Convert.h"

namespace tw::cli {

namespace {
std::atomic<bool> lineOpen{false};
// Redrawn at most this often, so a terminal never becomes the bottleneck.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
}  // namespace

std::string FailureText(const BatchFailure& failure) {
  std::string text = failure.message;
  if (!failure.cause.empty()) text += ": " + failure.cause;
  return MessageForDisplay(text);
}

std::string FailureLine(const std::string& display, const BatchFailure& failure) {
  return "tarnwick-convert: " + QuoteName(display) + ": " + EscapeControls(FailureText(failure));
}

std::string SummaryLine(const ParallelBatchResult& result, bool dryRun,
                        const ConvertSettings& settings) {
  std::string line = "tarnwick-convert: " + std::to_string(result.converted) +
                     (dryRun ? " to be converted, " : " converted, ");
  // Counted only when asked for, so the default line stays as scripts know it.
  if (settings.update) line += std::to_string(result.upToDate) + " up to date, ";
  if (settings.noClobber) line += std::to_string(result.notReplaced) + " not replaced, ";
  line += std::to_string(result.skipped) + " left as they are, " + std::to_string(result.failed) +
          " failed";
  if (result.notStarted > 0) line += ", " + std::to_string(result.notStarted) + " not started";
  return line;
}

bool Progress::LineOpen() {
  return lineOpen.load();
}

Progress::Progress(const std::vector<WalkedFile>& files, ProgressStyle style, bool verbose,
                   bool printFailures, std::FILE* out)
    : files_(files), style_(style), verbose_(verbose), printFailures_(printFailures), out_(out) {
  for (size_t i = 0; i < files_.size(); ++i) workTotal_ += Work(i);
  if (style_ == ProgressStyle::Terminal) Draw(true);
}

void Progress::EstimateWork(std::vector<uint64_t> work) {
  if (work.size() != files_.size() || done_ > 0) return;
  work_ = std::move(work);
  workTotal_ = 0;
  for (size_t i = 0; i < files_.size(); ++i) workTotal_ += Work(i);
}

uint64_t Progress::Work(size_t index) const {
  return work_.empty() ? files_[index].bytes : work_[index];
}

void Progress::Done(size_t index) {
  ++done_;
  workDone_ += Work(index);
  lastName_ = files_[index].display;
  warnings_.erase(index);
}

void Progress::FileConverted(size_t index, uint64_t pixels) {
  // A damaged picture that still converted says so in one line (-v has shown
  // every warning as it came).
  if (const auto noted = warnings_.find(index); noted != warnings_.end()) {
    std::string line =
        QuoteName(files_[index].display) + ": warning: " + EscapeControls(noted->second.first);
    if (noted->second.more > 0) line += " (and " + std::to_string(noted->second.more) + " more)";
    PrintLine(line);
  }
  Done(index);
  pixels_ += pixels;
  if (style_ == ProgressStyle::Lines)
    Emit("[" + std::to_string(done_) + "/" + std::to_string(files_.size()) + "] " +
         QuoteName(files_[index].display) + "\n");
  Draw(false);
}

void Progress::FileSkipped(size_t index) {
  Done(index);
  const WalkedFile& file = files_[index];
  if (!file.leftAloneReason.empty()) {
    // Left alone for a reason the user did not choose: said in every style but quiet.
    if (style_ != ProgressStyle::Quiet)
      PrintLine("tarnwick-convert: " + QuoteName(file.display) +
                ": left as it is: " + file.leftAloneReason);
  } else if (style_ == ProgressStyle::Lines || (style_ == ProgressStyle::Terminal && verbose_)) {
    // A terminal shows the count; a log gets every file, as for converted ones.
    PrintLine(QuoteName(file.display) + ": skipped (nothing to convert for this target)");
  }
  Draw(false);
}

void Progress::OutputKept(size_t index, ItemOutcome why) {
  Done(index);
  // Chosen by the user, like a skipped file: in a log, or on a terminal with -v.
  if (style_ == ProgressStyle::Lines || (style_ == ProgressStyle::Terminal && verbose_))
    PrintLine(QuoteName(files_[index].display) +
              (why == ItemOutcome::UpToDate ? ": up to date" : ": output exists, not replaced"));
  Draw(false);
}

void Progress::FileFailed(size_t index, const BatchFailure& failure) {
  Done(index);
  ++failed_;
  if (printFailures_) PrintLine(FailureLine(files_[index].display, failure));
  Draw(false);
}

void Progress::FileWarning(size_t index, const std::string& message) {
  if (verbose_) {
    PrintLine(QuoteName(files_[index].display) + ": warning: " + EscapeControls(message));
  } else if (style_ != ProgressStyle::Quiet) {
    Warnings& noted = warnings_[index];
    if (noted.first.empty())
      noted.first = message;
    else
      ++noted.more;
  }
}

void Progress::FewerJobs(size_t running, size_t asked, const std::string& reason) {
  if (style_ == ProgressStyle::Quiet) return;
  PrintLine("tarnwick-convert: only " + std::to_string(running) + " of " + std::to_string(asked) +
            " threads could be started: " + MessageForDisplay(reason));
}

void Progress::Emit(const std::string& text) {
  // Once the reader has gone (a closed pipe), nothing more is printed; the batch
  // itself goes on.
  if (broken_) return;
  if (std::fputs(text.c_str(), out_) < 0 || std::fflush(out_) != 0) broken_ = true;
}

void Progress::PrintLine(const std::string& line) {
  if (lineOpen.exchange(false)) Emit("\r\033[K");
  Emit(line + "\n");
  if (style_ == ProgressStyle::Terminal) Draw(true);
}

void Progress::Draw(bool force) {
  if (style_ != ProgressStyle::Terminal) return;
  const Clock::time_point now = Clock::now();
  if (!force && now - lastDraw_ < kRedrawInterval && done_ < files_.size()) return;
  lastDraw_ = now;
  std::string line = StatusLine(std::chrono::duration<double>(now - start_).count());
  // One line at any width: a line that wraps is not redrawn in place. The width is
  // asked for at each draw, so a resized terminal is followed; the last column
  // stays free, as some terminals wrap once it is written.
  const size_t columns = TerminalColumns(::fileno(out_));
  const size_t room = columns > 1 ? columns - 1 : 79;
  if (line.size() > room) line.resize(room);
  const std::string name = QuoteName(lastName_);
  if (!name.empty() && line.size() + 2 < room) {
    const size_t left = room - line.size() - 2;
    const size_t width = DisplayWidth(name);
    if (width <= left)
      line += "  " + name;
    else if (left > 3)
      line += "  ..." + TailToWidth(name, left - 3);
  }
  Emit("\r\033[K" + line);
  lineOpen.store(!broken_);
}

std::string Progress::StatusLine(double seconds) const {
  char speed[32] = "";
  if (seconds > 0.05 && pixels_ > 0)
    std::snprintf(speed, sizeof speed, "  %.1f MP/s", double(pixels_) / 1e6 / seconds);
  char left[32] = "";
  if (done_ > 0 && done_ < files_.size() && workDone_ > 0) {
    const double estimate = seconds * double(workTotal_ - workDone_) / double(workDone_);
    const auto whole = static_cast<long long>(estimate + 0.5);
    std::snprintf(left, sizeof left, "  %lld:%02lld left", whole / 60, whole % 60);
  }
  char failed[32] = "";
  if (failed_ > 0) std::snprintf(failed, sizeof failed, "  %zu failed", failed_);
  char line[160];
  std::snprintf(line, sizeof line, "%zu/%zu files%s%s%s", done_, files_.size(), speed, left,
                failed);
  return line;
}

void Progress::Finish() {
  if (style_ != ProgressStyle::Terminal) return;
  Draw(true);
  Emit("\n");
  lineOpen.store(false);
}

}  // namespace tw::cli
