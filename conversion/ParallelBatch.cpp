#include "conversion/ParallelBatch.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stop_token>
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

// How often due save groups are looked for while pictures convert.
constexpr auto kCommitCheck = std::chrono::milliseconds(100);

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
    lanes_.reserve(threads);
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
      lanes_.push_back(std::make_unique<Lane>(groupFiles_));
    {
      // Puts groups in place once they are due, also while their own thread is
      // busy with a slow picture, so that a finished file is reported (and safe
      // from an interruption) within about kMaxWait. A lone file's thread puts it
      // in place as soon as it is done: no thread to start and stop for it.
      std::jthread committer;
      try {
        if (groupFiles_ > 1 && items_.size() > 1)
          committer = std::jthread([this](std::stop_token stop) { CommitDueGroups(stop); });
      } catch (const std::system_error&) {
        // Without it each thread commits its group when its next file is done.
      }
      std::vector<std::jthread> helpers;
      helpers.reserve(threads);
      for (size_t i = 1; i < threads; ++i) {
        try {
          helpers.emplace_back([this, pictureThreads, i] { Work(*lanes_[i], pictureThreads); });
        } catch (const std::system_error& e) {
          // Out of threads (a process limit): the batch runs on those there are.
          std::lock_guard lock(lock_);
          observer_.FewerJobs(i, threads, SystemErrorText(e.code().value()));
          break;
        }
      }
      Work(*lanes_[0], pictureThreads);
    }
    result_.notStarted = items_.size() - next_;
    SyncSavedFolders();
    return result_;
  }

 private:
  // What a file came to, held back until its output is in place so that each
  // thread reports its files in the order it took them.
  struct Report {
    size_t index;
    ItemOutcome outcome = ItemOutcome::Skipped;
    uint64_t pixels = 0;
    bool saved = false;  // the output waits in the save group
    std::exception_ptr failure = nullptr;
  };

  // One thread's saves and the reports that wait for them. A file makes at most
  // one save, and saves are taken in the order the files were, so the results of
  // the group's commits pair with the saved reports in order.
  struct Lane {
    explicit Lane(size_t groupFiles) : group(groupFiles) {}
    TSaveGroup group;
    // Guards the fields below and serialises the group's commits.
    std::mutex lock;
    std::deque<Report> reports;
    std::deque<std::exception_ptr> placed;
  };

  // Takes the next file until none is left or a failure stops the batch. The
  // thread's outputs wait for the disk in groups; a file counts as converted once
  // its output is in place.
  void Work(Lane& lane, int pictureThreads) {
    const TPictureThreads grant(pictureThreads);
    const TSaveGroup::Scope scope(lane.group);
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(lock_);
        if (stopped_ || next_ >= items_.size() || (options_.cancel && options_.cancel->load()))
          break;
        index = next_++;
        PrepareFolder(items_[index]);
      }
      const size_t taken = lane.group.Taken();
      Report report = ConvertOne(index);
      report.saved = lane.group.Taken() != taken;
      std::lock_guard lock(lane.lock);
      lane.reports.push_back(std::move(report));
      if (lane.group.Due() || lane.group.Size() == 0) Commit(lane);
    }
    std::lock_guard lock(lane.lock);
    Commit(lane);
  }

  void CommitDueGroups(const std::stop_token& stop) {
    std::mutex sleep;
    std::condition_variable_any wake;
    std::unique_lock hold(sleep);
    for (;;) {
      wake.wait_for(hold, stop, kCommitCheck, [] { return false; });
      if (stop.stop_requested()) return;
      for (const auto& lane : lanes_) {
        std::lock_guard lock(lane->lock);
        if (lane->group.Due()) Commit(*lane);
      }
    }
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

  // Puts the lane's waiting saves in place and reports every file whose outcome is
  // now known, in order. Call with lane.lock held.
  void Commit(Lane& lane) {
    for (const std::exception_ptr& failure : lane.group.Commit()) lane.placed.push_back(failure);
    while (!lane.reports.empty()) {
      Report& report = lane.reports.front();
      if (report.saved) {
        if (lane.placed.empty()) break;  // its save is taken by the next commit
        report.failure = lane.placed.front();
        lane.placed.pop_front();
      }
      Deliver(report);
      lane.reports.pop_front();
    }
  }

  void Deliver(Report& report) {
    if (report.failure && LostToAnotherOutput(report.failure)) {
      report.failure = nullptr;
      report.outcome = ItemOutcome::OutputExists;
    }
    if (report.failure) {
      Failed(report.index, report.failure);
      return;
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
  std::vector<std::unique_ptr<Lane>> lanes_;
  ParallelBatchResult result_;
};

}  // namespace

ParallelBatchResult RunParallelBatch(const std::vector<BatchItem>& items,
                                     const ParallelBatchOptions& options,
                                     ParallelBatchObserver& observer) {
  return Runner(items, options, observer).Run();
}

}  // namespace tw
