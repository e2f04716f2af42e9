/*
 * Runs the batch on one thread started by the constructor, with this object as RunParallelBatch's
 * observer: each finished file bumps an atomic counter and calls wake, and the end stores the
 * result and done under the lock, wakes WaitFor and calls wake once more. Cancel only sets the
 * flag the batch reads through options.cancel.
 */
#include "app/core/BackgroundBatch.h"

#include "conversion/AtomicSave.h"

namespace tw {

TBackgroundBatch::TBackgroundBatch(std::vector<BatchItem> items, ParallelBatchOptions options,
                                   std::function<void()> wake)
    : items_(std::move(items)), options_(std::move(options)), wake_(std::move(wake)) {
  // Set before the thread starts, so the batch always sees this object's flag.
  options_.cancel = &cancel_;
  thread_ = std::thread([this] {
    ParallelBatchResult result = RunParallelBatch(items_, options_, *this);
    {
      std::lock_guard lock(lock_);
      result_ = std::move(result);
      done_ = true;
    }
    ended_.notify_all();
    if (wake_) wake_();
  });
}

TBackgroundBatch::~TBackgroundBatch() {
  Cancel();
  thread_.join();
}

void TBackgroundBatch::Cancel() noexcept {
  cancel_.store(true);
}

bool TBackgroundBatch::Done() const {
  std::lock_guard lock(lock_);
  return done_;
}

bool TBackgroundBatch::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  return ended_.wait_for(lock, timeout, [this] { return done_; });
}

void TBackgroundBatch::FinishOrExit(std::chrono::milliseconds grace, int status) {
  Cancel();
  // Returns only if the batch ended within grace.
  if (!WaitFor(grace)) ExitRemovingTemporaries(status);
}

void TBackgroundBatch::FileConverted(size_t, uint64_t) {
  OneFinished();
}

void TBackgroundBatch::FileSkipped(size_t) {
  OneFinished();
}

void TBackgroundBatch::FileFailed(size_t, const BatchFailure&) {
  OneFinished();
}

void TBackgroundBatch::OneFinished() {
  finished_.fetch_add(1);
  if (wake_) wake_();
}

}  // namespace tw
