#include "conversion/ParallelBatch.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "conversion/Workers.h"
#include "raster/Errors.h"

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

class Runner {
 public:
  Runner(const std::vector<BatchItem>& items, const ParallelBatchOptions& options,
         ParallelBatchObserver& observer)
      : items_(items), options_(options), observer_(observer) {}

  ParallelBatchResult Run() {
    const size_t threads = std::min(items_.size(), static_cast<size_t>(std::max(options_.jobs, 1)));
    {
      std::vector<std::jthread> helpers;
      for (size_t i = 1; i < threads; ++i) helpers.emplace_back([this] { Work(); });
      Work();
    }
    result_.notStarted = items_.size() - next_;
    return result_;
  }

 private:
  // Takes the next file until none is left or a failure stops the batch.
  void Work() {
    for (;;) {
      size_t index;
      {
        std::lock_guard lock(lock_);
        if (stopped_ || next_ >= items_.size()) return;
        index = next_++;
        PrepareFolder(items_[index]);
      }
      ConvertOne(index);
    }
  }

  // Makes "converted" just before the first file that writes into it, so a batch
  // that stops early leaves no empty output folders where it never got to.
  void PrepareFolder(const BatchItem& item) {
    if (item.failure) return;
    const ConvertAction action = ActionFor(UpperExtension(item.name), options_.target);
    if (action == ConvertAction::Nothing || action == ConvertAction::Wait) return;
    if (prepared_.insert(item.folder).second) CreateOutputFolder(item.folder);
  }

  void ConvertOne(size_t index) {
    ItemResult outcome;
    try {
      outcome = ConvertItem(
          items_[index], options_.target,
          [&](const std::string& message) {
            std::lock_guard lock(lock_);
            observer_.FileWarning(index, message);
          },
          options_.settings);
    } catch (...) {
      const BatchFailure failure = DescribeCurrentException();
      std::lock_guard lock(lock_);
      ++result_.failed;
      if (!result_.anyFailed || index < result_.firstFailedIndex) {
        result_.anyFailed = true;
        result_.firstFailedIndex = index;
        result_.firstFailure = failure;
      }
      if (!options_.keepGoing) stopped_ = true;
      observer_.FileFailed(index, failure);
      return;
    }
    std::lock_guard lock(lock_);
    if (outcome.outcome == ItemOutcome::Converted) {
      ++result_.converted;
      observer_.FileConverted(index, outcome.pixels);
    } else {
      ++result_.skipped;
      observer_.FileSkipped(index);
    }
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
  ParallelBatchResult result_;
};

}  // namespace

ParallelBatchResult RunParallelBatch(const std::vector<BatchItem>& items,
                                     const ParallelBatchOptions& options,
                                     ParallelBatchObserver& observer) {
  return Runner(items, options, observer).Run();
}

}  // namespace tw
