#include "conversion/ParallelBatch.h"

#include <sys/resource.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "conversion/AtomicSave.h"
#include "conversion/Workers.h"
#include "raster/Errors.h"
#include "raster/PictureThreads.h"

namespace tw {

BatchFailure DescribeCurrentException() {
  try {
    throw;
  } catch (const Exception& e) {
    return {e.what(), e.Cause()};
  } catch (const std::bad_alloc&) {
    return {EOutOfMemory().what(), {}};
  } catch (const std::exception& e) {
    return {e.what(), {}};
  }
}

namespace {

// A save that would not replace lost its name to an output made meanwhile: that
// file is left as it is, not failed.
bool LostToAnotherOutput(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EOutputExists&) {
    return true;
  } catch (...) {
    return false;
  }
}

class Runner {
 public:
  Runner(const std::vector<BatchItem>& items, const ParallelBatchOptions& options,
         ParallelBatchObserver& observer)
      : items_(items), options_(options), observer_(observer) {}

  ParallelBatchResult Run() {
    const size_t threads = std::min(items_.size(), static_cast<size_t>(std::max(options_.jobs, 1)));
    // Processors the batch's own threads leave idle go to each picture's coding.
    const int pictureThreads = PictureThreadsFor(static_cast<int>(threads));
    // Waiting outputs hold descriptors: all threads' groups together stay well
    // inside the process's limit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY && threads > 0)
      groupFiles_ = std::clamp<size_t>((files.rlim_cur / 2) / threads, 1, TSaveGroup::kMaxFiles);
    if (!options_.groupSaves) groupFiles_ = 1;
    {
      std::vector<std::jthread> helpers;
      helpers.reserve(threads);
      for (size_t i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back([this, pictureThreads] { Work(pictureThreads); });
        } catch (const std::system_error& e) {
          // Out of threads (a process limit): the batch runs on those there are.
          std::lock_guard lock(lock_);
          observer_.FewerJobs(i, threads, SystemErrorText(e.code().value()));
          break;
        }
      }
      Work(pictureThreads);
    }
    result_.notStarted = items_.size() - next_;
    SyncSavedFolders();
    return result_;
  }

 private:
  // What a file came to, held back until the thread's save group is committed so
  // that each thread reports its files in the order it took them.
  struct Report {
    size_t index;
    ItemOutcome outcome = ItemOutcome::Skipped;
    uint64_t pixels = 0;
    bool saved = false;  // the output waits in the save group
    std::exception_ptr failure = nullptr;
  };

  // Takes the next file until none is left or a failure stops the batch. The
  // thread's outputs wait for the disk in groups; a file counts as converted once
  // its output is in place.
  void Work(int pictureThreads) {
    const TPictureThreads grant(pictureThreads);
    TSaveGroup group(groupFiles_);
    const TSaveGroup::Scope scope(group);
    std::vector<Report> reports;
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(lock_);
        if (stopped_ || next_ >= items_.size() || (options_.cancel && options_.cancel->load()))
          break;
        index = next_++;
        PrepareFolder(items_[index]);
      }
      const size_t saves = group.Size();
      reports.push_back(ConvertOne(index));
      reports.back().saved = group.Size() != saves;
      if (group.Due() || group.Size() == 0) Flush(group, reports);
    }
    Flush(group, reports);
  }

  Report ConvertOne(size_t index) {
    Report report{index};
    try {
      const ItemWarningSink warn = [&](const std::string& message) {
        std::lock_guard lock(lock_);
        observer_.FileWarning(index, message);
      };
      const ItemResult result =
          options_.convert ? options_.convert(items_[index], options_.target, warn)
                           : ConvertItem(items_[index], options_.target, warn, options_.settings);
      report.outcome = result.outcome;
      report.pixels = result.pixels;
    } catch (...) {
      report.failure = std::current_exception();
      // Stops new files at once; the report itself follows in order.
      std::lock_guard lock(lock_);
      if (!options_.keepGoing) stopped_ = true;
    }
    return report;
  }

  void Flush(TSaveGroup& group, std::vector<Report>& reports) {
    const std::vector<std::exception_ptr> placed = group.Commit();
    size_t next = 0;
    for (Report& report : reports) {
      if (report.saved) report.failure = placed[next++];
      if (report.failure && LostToAnotherOutput(report.failure)) {
        report.failure = nullptr;
        report.outcome = ItemOutcome::OutputExists;
      }
      if (report.failure) {
        Failed(report.index, report.failure);
        continue;
      }
      std::lock_guard lock(lock_);
      switch (report.outcome) {
        case ItemOutcome::Converted:
          ++result_.converted;
          observer_.FileConverted(report.index, report.pixels);
          break;
        case ItemOutcome::Skipped:
          ++result_.skipped;
          observer_.FileSkipped(report.index);
          break;
        case ItemOutcome::UpToDate:
        case ItemOutcome::OutputExists:
          ++(report.outcome == ItemOutcome::UpToDate ? result_.upToDate : result_.notReplaced);
          observer_.OutputKept(report.index, report.outcome);
          break;
      }
    }
    reports.clear();
  }

  // Makes the output folder just before the first file that writes into it, so a
  // batch that stops early leaves no empty output folders where it never got to.
  void PrepareFolder(const BatchItem& item) {
    if (item.failure || item.leaveAlone) return;
    const ConvertAction action = ActionFor(UpperExtension(item.name), options_.target);
    if (action == ConvertAction::Nothing || action == ConvertAction::Wait) return;
    const OutputPlace place = OutputFor(item, options_.target).place;
    if (prepared_.insert(place.Folder()).second) PrepareOutputFolder(place);
  }

  void Failed(size_t index, const std::exception_ptr& error) {
    BatchFailure failure;
    try {
      std::rethrow_exception(error);
    } catch (...) {
      failure = DescribeCurrentException();
    }
    std::lock_guard lock(lock_);
    ++result_.failed;
    if (!result_.anyFailed || index < result_.firstFailedIndex) {
      result_.anyFailed = true;
      result_.firstFailedIndex = index;
      result_.firstFailure = failure;
    }
    if (!options_.keepGoing) stopped_ = true;
    observer_.FileFailed(index, failure);
  }

  const std::vector<BatchItem>& items_;
  const ParallelBatchOptions& options_;
  ParallelBatchObserver& observer_;
  // Guards the fields below and serialises the observer's calls; held only for
  // bookkeeping, never while a picture is converted.
  std::mutex lock_;
  size_t next_ = 0;
  std::set<std::filesystem::path> prepared_;
  bool stopped_ = false;
  size_t groupFiles_ = TSaveGroup::kMaxFiles;
  ParallelBatchResult result_;
};

}  // namespace

ParallelBatchResult RunParallelBatch(const std::vector<BatchItem>& items,
                                     const ParallelBatchOptions& options,
                                     ParallelBatchObserver& observer) {
  return Runner(items, options, observer).Run();
}

}  // namespace tw
