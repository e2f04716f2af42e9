/*
 * Runs a batch that writes nothing. Each walked file is sorted the way a real batch sorts it:
 * already failed, left alone by its action, or kept by the -u and -n settings. Otherwise the file
 * is opened and its header is read for a pixel count. The counters in ParallelBatchResult and the
 * observer calls come out as a conversion would give them, so summaries and records match a real
 * run. OutputDisplay gives the output name that is shown for a file.
 */
#include "cli/DryRun.h"

#include "cli/PictureHeader.h"
#include "conversion/Workers.h"
#include "raster/FileDescriptor.h"
#include "raster/Stream.h"

namespace tw::cli {

ParallelBatchResult DryRun(const std::vector<WalkedFile>& files, TargetFormat target,
                           const ConvertSettings& settings, bool keepGoing,
                           ParallelBatchObserver& observer, const WouldConvert& would) {
  ParallelBatchResult result;
  for (size_t i = 0; i < files.size(); ++i) {
    const BatchItem& item = files[i].item;
    try {
      // A failure found during the walk is rethrown here. It then takes the same catch path, with
      // the same counting and stopping, as a failure found in this loop.
      if (item.failure) std::rethrow_exception(item.failure);
      const ConvertAction action =
          item.leaveAlone ? ConvertAction::Nothing : ActionFor(UpperExtension(item.name), target);
      if (action == ConvertAction::Nothing || action == ConvertAction::Wait) {
        ++result.skipped;
        observer.FileSkipped(i);
        continue;
      }
      if (const std::optional<ItemOutcome> kept =
              KeptOutput(item, OutputFor(item, target), settings)) {
        // One increment picks its counter by outcome: UpToDate goes to upToDate, and any other
        // kept outcome goes to notReplaced.
        ++(*kept == ItemOutcome::UpToDate ? result.upToDate : result.notReplaced);
        observer.OutputKept(i, *kept);
        continue;
      }
      // Opened as the conversion opens it, so what cannot be read fails alike.
      int64_t size = 0;
      const TFileDescriptor fd(OpenRegularFile((item.folder / item.name).string(), size));
      ++result.converted;
      would(i, HeaderPixels(fd.Get(), *PictureKindOf(item.name)));
    } catch (...) {
      const BatchFailure failure = DescribeCurrentException();
      ++result.failed;
      if (!result.anyFailed) {
        result.anyFailed = true;
        result.firstFailedIndex = i;
        result.firstFailure = failure;
      }
      observer.FileFailed(i, failure);
      if (!keepGoing) {
        // Every file after this one counts as not started. With 10 files and a failure at index 3,
        // notStarted is 6.
        result.notStarted = files.size() - i - 1;
        break;
      }
    }
  }
  return result;
}

std::string OutputDisplay(const WalkedFile& file, TargetFormat target) {
  // Under an output folder of the user's, shown as the user named that folder.
  if (!file.item.output.root.empty()) return OutputFor(file.item, target).Path().string();
  const std::string& shown = file.display;
  // Worked example: the display "photos/a.bmp" with a GIF target keeps the folder "photos/" and
  // gives "photos/" + OutputPrefix() + "a.bmp.gif". A display with no '/' gets no folder part.
  const size_t slash = shown.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : shown.substr(0, slash + 1);
  return folder + OutputPrefix() + file.item.name + (target == TargetFormat::Gif ? ".gif" : ".jpg");
}

}  // namespace tw::cli
