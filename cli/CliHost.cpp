/*
 * Reports a batch's progress on the given stream: on a terminal as one bar line redrawn in place,
 * otherwise as one numbered line per file. ProgressStart sets the total, then ProgressPosition and
 * FileStarting move the bar. barShown_ records whether the bar's line is still open, so a skip or
 * warning first ends that line and its message starts on a fresh one.
 */
#include "cli/CliHost.h"

#include <unistd.h>

namespace tw::cli {

CliHost::CliHost(int target, bool verbose, std::FILE* out)
    : target_(target), verbose_(verbose), out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

std::filesystem::path CliHost::CurrentFolder() {
  return std::filesystem::current_path();
}

void CliHost::ProgressStart(int maximum) {
  maximum_ = maximum;
  position_ = 0;
}

void CliHost::ProgressPosition(int position) {
  position_ = position;
  if (terminal_) DrawBar();
}

void CliHost::ProgressHide() {
  if (terminal_ && barShown_) {
    DrawBar();
    EndBarLine();
  }
}

void CliHost::FileStarting(const std::filesystem::path& input) {
  current_ = input.filename().string();
  if (terminal_) {
    DrawBar();
  } else {
    // position_ is shown plus one so the files count from one, e.g. "[1/12]" before anything is
    // done.
    std::fprintf(out_, "[%d/%d] %s\n", position_ + 1, maximum_, input.string().c_str());
  }
}

void CliHost::FileSkipped(const std::filesystem::path& input) {
  if (terminal_) EndBarLine();
  std::fprintf(out_, "%s: skipped (nothing to convert for this target)\n", input.string().c_str());
}

void CliHost::ReaderWarning(const std::filesystem::path& input, const std::string& message) {
  if (!verbose_) return;
  if (terminal_) EndBarLine();
  std::fprintf(out_, "%s: warning: %s\n", input.string().c_str(), message.c_str());
}

void CliHost::DrawBar() {
  constexpr int kWidth = 30;
  // An empty batch (maximum_ 0) draws a full bar and avoids dividing by zero; 5 of 20 gives
  // 5*30/20 = 7 hashes and 23 dots.
  const int filled = maximum_ > 0 ? position_ * kWidth / maximum_ : kWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  // "\r" returns to the line's start and "\033[K" clears what is left, so a shorter file name
  // leaves no tail of the last one; the flush is needed because no newline follows.
  std::fprintf(out_, "\r\033[K[%s] %d/%d %s", bar.c_str(), position_, maximum_, current_.c_str());
  std::fflush(out_);
  barShown_ = true;
}

void CliHost::EndBarLine() {
  if (!barShown_) return;
  std::fputc('\n', out_);
  barShown_ = false;
}

}  // namespace tw::cli
