// A batch over several threads: each picture is independent, so N of them are
// converted at once, each by one thread with its own image objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/Convert.h"

namespace tw {

// Converts one item of a batch, as ConvertItem does.
using ItemConverter =
    std::function<ItemResult(const BatchItem&, TargetFormat, const ItemWarningSink&)>;

struct ParallelBatchOptions {
  TargetFormat target = TargetFormat::Jpeg;
  // Pictures converted at once (and so at most held in memory); 1 is a serial run.
  int jobs = 1;
  // Try every file; otherwise the first failure stops new files from starting.
  bool keepGoing = false;
  // When set and true, no new file starts (set it from any thread: a window that
  // closes); files already running finish.
  const std::atomic<bool>* cancel = nullptr;
  // What converts each item; ConvertItem when empty.
  ItemConverter convert = nullptr;
  ConvertSettings settings = {};
  // Finished outputs wait to reach the disk together (fewer syncs for many small
  // files), for half a second at most; without it each is put in place, and
  // reported, as soon as it is done, for a front that shows every file's progress
  // at once.
  bool groupSaves = true;
};

// Why a file failed: the exception's fixed message and, when known, its cause.
struct BatchFailure {
  std::string message;
  std::string cause;
};

// What the batch reports while it runs. The runner makes the calls one at a time
// (never two at once), from any of the batch's threads.
class ParallelBatchObserver {
 public:
  virtual ~ParallelBatchObserver() = default;
  virtual void FileConverted(size_t /*index*/, uint64_t /*pixels*/) {}
  virtual void FileSkipped(size_t /*index*/) {}
  // The output settings kept the file's output (why: UpToDate or OutputExists).
  virtual void OutputKept(size_t index, ItemOutcome /*why*/) { FileSkipped(index); }
  virtual void FileFailed(size_t /*index*/, const BatchFailure& /*failure*/) {}
  virtual void FileWarning(size_t /*index*/, const std::string& /*message*/) {}
  // Fewer threads could be started than asked for; the batch runs on those.
  virtual void FewerJobs(size_t /*running*/, size_t /*asked*/, const std::string& /*reason*/) {}
};

struct ParallelBatchResult {
  size_t converted = 0;
  size_t skipped = 0;
  size_t upToDate = 0;
  size_t notReplaced = 0;  // kept by noClobber
  size_t failed = 0;
  size_t notStarted = 0;
  // The failure earliest in the items' order, when anything failed.
  bool anyFailed = false;
  size_t firstFailedIndex = 0;
  BatchFailure firstFailure;
};

// Converts items in order of starting, options.jobs at a time. Without keepGoing,
// the first failure stops new files from starting; files already running finish
// and keep their outputs. Each output folder is made just before the first file
// that writes into it; at the end the folders that received outputs are synced
// (SyncSavedFolders), whose failure propagates.
ParallelBatchResult RunParallelBatch(const std::vector<BatchItem>& items,
                                     const ParallelBatchOptions& options,
                                     ParallelBatchObserver& observer);

// The failure an exception stands for: the message, and the cause for our own
// exceptions. Call inside a catch block.
BatchFailure DescribeCurrentException();

}  // namespace tw
