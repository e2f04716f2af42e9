// tarnwick-convert: the Convert command for whole folders from a terminal or a
// script, on every processor.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "cli/DryRun.h"
#include "cli/FileList.h"
#include "cli/FileWalk.h"
#include "cli/JsonLines.h"
#include "cli/Options.h"
#include "cli/PictureHeader.h"
#include "cli/Progress.h"
#include "cli/TerminalText.h"
#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "conversion/ParallelBatch.h"
#include "conversion/Version.h"
#include "raster/PictureThreads.h"
#include "raster/PixelLimit.h"

namespace {

int UsageError(const std::string& text) {
  std::fprintf(stderr,
               "tarnwick-convert: %s\nTry 'tarnwick-convert --help' for more information.\n",
               text.c_str());
  return 2;
}

// Runs on the signal thread just before the exit: a half-drawn progress line gets
// its line end, so the shell prompt starts on a line of its own.
void EndProgressLine(int) {
  if (tw::cli::Progress::LineOpen()) {
    const ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
}

int Convert(const tw::cli::Options& options);

}  // namespace

int main(int argc, char** argv) {
  // Each picture allocates and frees the same working buffers of a few hundred KiB
  // per thread (the JPEG compressor's rows, a strip's output). Kept in the heap
  // instead of mapped afresh each time, they are reused with their pages already
  // touched, which is most of what a fresh page costs on a virtual machine.
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Before any thread exists, so every thread inherits the blocked signals.
  tw::RemoveTemporariesOnSignals(&EndProgressLine);
  // A write past the file size limit fails with "File too large" and a closed
  // output pipe with EPIPE, each in its place, instead of ending the whole batch.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);

  std::string error;
  const auto options = tw::cli::ParseOptions(argc, argv, error);
  if (!options) return UsageError(error);
  if (options->help) {
    std::fputs(tw::cli::UsageText, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("tarnwick-convert %s\n", tw::ProgramVersion);
    return 0;
  }
  try {
    return Convert(*options);
  } catch (const std::exception& e) {
    // Only the end of a batch (syncing its folders) can end up here; every file's own failure is
    // reported by name inside the batch.
    std::fprintf(stderr, "tarnwick-convert: %s\n",
                 tw::cli::EscapeControls(tw::MessageForDisplay(e.what())).c_str());
    return 1;
  }
}

namespace {

int Convert(const tw::cli::Options& options) {
  if (options.maxPixels) tw::SetPixelLimit(*options.maxPixels);
  tw::InitCodecs(32);
  tw::SyncOutputs(!options.noSync);

  std::vector<std::string> paths = options.paths;
  for (const std::string& list : options.fileLists) {
    std::string error;
    if (!tw::cli::ReadFileList(list, options.nulSeparated, paths, error)) {
      std::fprintf(stderr, "tarnwick-convert: %s\n", error.c_str());
      return 2;
    }
  }
  std::vector<tw::cli::WalkedFile> files =
      tw::cli::WalkArguments(paths, options.recursive, options.outputDir);
  if (!options.outputDir.empty()) tw::cli::RefuseSharedOutputs(files, *options.target);
  std::vector<tw::BatchItem> items;
  items.reserve(files.size());
  for (const tw::cli::WalkedFile& file : files) items.push_back(file.item);

  // A dry run lists; JSON lines replace the human progress (errors stay on stderr).
  const tw::cli::ProgressStyle style = options.quiet || options.json ? tw::cli::ProgressStyle::Quiet
                                       : ::isatty(STDERR_FILENO) == 1 && !options.dryRun
                                           ? tw::cli::ProgressStyle::Terminal
                                           : tw::cli::ProgressStyle::Lines;
  tw::cli::Progress progress(files, style, options.verbose && !options.json, options.keepGoing,
                             stderr);
  tw::cli::JsonLines json(files, *options.target, stdout, progress);
  tw::ParallelBatchObserver& observer =
      options.json ? static_cast<tw::ParallelBatchObserver&>(json) : progress;
  tw::ParallelBatchResult result;
  if (options.dryRun) {
    result = tw::cli::DryRun(
        files, *options.target, options.settings, options.keepGoing, observer,
        [&](size_t index, std::optional<uint64_t> pixels) {
          if (options.json) return json.FileWouldConvert(index, pixels);
          std::printf(
              "%s -> %s\n", tw::cli::QuoteName(files[index].display).c_str(),
              tw::cli::QuoteName(tw::cli::OutputDisplay(files[index], *options.target)).c_str());
        });
  } else {
    if (style == tw::cli::ProgressStyle::Terminal)
      progress.EstimateWork(tw::cli::EstimatedPixels(files, *options.target));
    tw::ParallelBatchOptions batch;
    batch.target = *options.target;
    batch.jobs = options.jobs > 0 ? options.jobs : tw::AvailableProcessors();
    batch.keepGoing = options.keepGoing;
    batch.settings = options.settings;
    result = tw::RunParallelBatch(items, batch, observer);
  }
  progress.Finish();

  if (!options.keepGoing && result.anyFailed) {
    std::fprintf(
        stderr, "%s\n",
        tw::cli::FailureLine(files[result.firstFailedIndex].display, result.firstFailure).c_str());
  }
  if (options.json)
    json.Summary(result, options.dryRun);
  else if (!options.quiet)
    std::fprintf(stderr, "%s\n",
                 tw::cli::SummaryLine(result, options.dryRun, options.settings).c_str());
  return result.anyFailed ? 1 : 0;
}

}  // namespace
