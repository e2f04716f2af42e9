/*
 * A worker's Synchronize posts a shared Step record and sleeps on finished_ until the
 * user-interface thread's RunOne runs it and marks it finished. The shared_ptr keeps the record
 * alive for both sides. One mutex guards the deque, the wake handler, the thread id and
 * generation_. posted_ wakes WaitUntil, and finished_ wakes posters.
 */
#include "raster/HandOver.h"

namespace tw {

THandOverQueue& THandOverQueue::Instance() {
  static THandOverQueue queue;
  return queue;
}

void THandOverQueue::MarkUiThread() {
  std::lock_guard lock(mutex_);
  uiThread_ = std::this_thread::get_id();
}

bool THandOverQueue::OnUiThread() const {
  std::lock_guard lock(mutex_);
  // A default-constructed id means MarkUiThread has not run yet, so every thread passes.
  return uiThread_ == std::thread::id() || uiThread_ == std::this_thread::get_id();
}

void THandOverQueue::SetWakeHandler(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(fn);
}

bool THandOverQueue::Synchronize(std::function<void()> step, const std::atomic<bool>* cancelled) {
  if (OnUiThread()) {
    if (cancelled && cancelled->load()) return false;
    step();
    return true;
  }
  auto item = std::make_shared<Step>();
  item->fn = std::move(step);
  item->cancelled = cancelled;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(item);
    ++generation_;
    // Copied under the lock and called after releasing it, so the handler never runs while mutex_
    // is held.
    wake = wake_;
  }
  posted_.notify_all();
  if (wake) wake();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return item->finished; });
  if (item->failure) std::rethrow_exception(item->failure);
  return !item->skipped;
}

bool THandOverQueue::RunOne(std::unique_lock<std::mutex>& lock) {
  if (steps_.empty()) return false;
  std::shared_ptr<Step> item = steps_.front();
  steps_.pop_front();
  // Unlocked while the step runs, so the step and other posters can use the queue. The item is
  // already off the deque, so a nested RunPending cannot run it again.
  lock.unlock();
  if (item->cancelled && item->cancelled->load()) {
    item->skipped = true;
  } else {
    try {
      item->fn();
    } catch (...) {
      item->failure = std::current_exception();
    }
  }
  // finished is written under the lock because the poster's wait predicate reads it under the same
  // lock.
  lock.lock();
  item->finished = true;
  finished_.notify_all();
  return true;
}

void THandOverQueue::RunPending() {
  std::unique_lock lock(mutex_);
  while (RunOne(lock)) {
  }
}

bool THandOverQueue::HasPending() const {
  std::lock_guard lock(mutex_);
  return !steps_.empty();
}

void THandOverQueue::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (RunOne(lock)) {
    }
    // A post or Notify after this point changes the generation, so the wait below
    // cannot miss a change that done() did not yet see.
    const uint64_t seen = generation_;
    lock.unlock();
    if (done()) return;
    lock.lock();
    // Wakes on a new step or on any generation change since seen: seen 5, then Notify makes it 6,
    // even with the queue empty.
    posted_.wait(lock, [&] { return !steps_.empty() || generation_ != seen; });
  }
}

void THandOverQueue::Notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  posted_.notify_all();
}

}  // namespace tw
