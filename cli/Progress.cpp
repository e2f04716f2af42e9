#include "cli/Progress.h"

#include <atomic>

#include "cli/TerminalText.h"
#include "conversion/Convert.h"

namespace tw::cli {

namespace {
std::atomic<bool> lineOpen{false};
// Redrawn at most this often, so a terminal never becomes the bottleneck.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
}  // namespace

std::string FailureLine(const std::string& display, const BatchFailure& failure) {
  std::string text = failure.message;
  if (!failure.cause.empty()) text += ": " + failure.cause;
  return "tarnwick-convert: " + QuoteName(display) + ": " + EscapeControls(MessageForDisplay(text));
}

bool Progress::LineOpen() {
  return lineOpen.load();
}

Progress::Progress(const std::vector<WalkedFile>& files, ProgressStyle style, bool verbose,
                   bool printFailures, std::FILE* out)
    : files_(files), style_(style), verbose_(verbose), printFailures_(printFailures), out_(out) {
  for (const WalkedFile& file : files_) bytesTotal_ += file.bytes;
  if (style_ == ProgressStyle::Terminal) Draw(true);
}

void Progress::Done(size_t index) {
  ++done_;
  bytesDone_ += files_[index].bytes;
}

void Progress::FileConverted(size_t index, uint64_t pixels) {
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
  if (verbose_)
    PrintLine(QuoteName(files_[index].display) + ": warning: " + EscapeControls(message));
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
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char speed[32] = "";
  if (seconds > 0.05 && pixels_ > 0)
    std::snprintf(speed, sizeof speed, "  %.1f MP/s", double(pixels_) / 1e6 / seconds);
  char left[32] = "";
  if (done_ > 0 && done_ < files_.size() && bytesDone_ > 0) {
    const double estimate = seconds * double(bytesTotal_ - bytesDone_) / double(bytesDone_);
    const auto whole = static_cast<long long>(estimate + 0.5);
    std::snprintf(left, sizeof left, "  %lld:%02lld left", whole / 60, whole % 60);
  }
  char failed[32] = "";
  if (failed_ > 0) std::snprintf(failed, sizeof failed, "  %zu failed", failed_);
  char line[160];
  std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files%s%s%s", done_, files_.size(), speed, left,
                failed);
  Emit(line);
  lineOpen.store(!broken_);
}

void Progress::Finish() {
  if (style_ != ProgressStyle::Terminal) return;
  Draw(true);
  Emit("\n");
  lineOpen.store(false);
}

}  // namespace tw::cli
