// A batch that runs on threads of its own while the window's thread only shows
// what happens. Knows nothing of Qt, so that ThreadSanitizer can check it alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/ParallelBatch.h"

namespace tw {

class TBackgroundBatch : private ParallelBatchObserver {
 public:
  // Starts converting items at once, options.jobs at a time (options.cancel is
  // this object's own). wake runs on a batch thread after each finished file and
  // once more when the batch has ended; it must only post a message to the
  // thread that watches (Finished, Done, Result).
  TBackgroundBatch(std::vector<BatchItem> items, ParallelBatchOptions options,
                   std::function<void()> wake);
  // Stops new files from starting and waits for the running ones.
  ~TBackgroundBatch();
  TBackgroundBatch(const TBackgroundBatch&) = delete;
  TBackgroundBatch& operator=(const TBackgroundBatch&) = delete;

  // No new file starts; files already running finish and keep their outputs.
  void Cancel() noexcept;
  // Files finished so far: converted, left as they are or failed.
  size_t Finished() const noexcept { return finished_.load(); }
  size_t Count() const noexcept { return items_.size(); }
  bool Done() const;
  // What the batch came to; only once Done().
  const ParallelBatchResult& Result() const { return result_; }
  const std::vector<BatchItem>& Items() const { return items_; }
  // Waits at most timeout for the batch to end; true when it has.
  bool WaitFor(std::chrono::milliseconds timeout);
  // For a program that is ending: cancels, gives the running files until grace
  // is over, and otherwise ends the process with status at once, removing the
  // temporary files of the saves in progress (no partial output stays).
  void FinishOrExit(std::chrono::milliseconds grace, int status);

 private:
  void FileConverted(size_t index, uint64_t pixels) override;
  void FileSkipped(size_t index) override;
  void FileFailed(size_t index, const BatchFailure& failure) override;
  void OneFinished();

  const std::vector<BatchItem> items_;
  ParallelBatchOptions options_;
  const std::function<void()> wake_;
  std::atomic<bool> cancel_{false};
  std::atomic<size_t> finished_{0};
  mutable std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  ParallelBatchResult result_;
  // Last: started once everything above exists.
  std::thread thread_;
};

}  // namespace tw
