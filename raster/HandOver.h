// The hand-over of work from background threads to the user-interface thread.
// A worker posts a step and blocks until the user-interface thread has run it;
// the user-interface thread runs pending steps when the event loop wakes it and
// whenever it waits for a worker, so a thread waiting on a worker never deadlocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tw {

class THandOverQueue {
 public:
  // The process-wide queue. The thread that calls MarkUiThread is the
  // user-interface thread; until a front calls it (at start), every thread
  // counts as that thread and steps run where they are posted.
  static THandOverQueue& Instance();

  void MarkUiThread();
  bool OnUiThread() const;

  // Called by the event loop's owner: fn is called (from any thread) whenever a
  // step is posted, and should make the user-interface thread call RunPending soon.
  void SetWakeHandler(std::function<void()> fn);

  // Runs step on the user-interface thread and returns when it has run; on that
  // thread it runs at once. A step whose cancelled flag is set by the time it would
  // run is skipped (returns false). An exception thrown by the step is rethrown to
  // the poster.
  bool Synchronize(std::function<void()> step, const std::atomic<bool>* cancelled = nullptr);

  // User-interface thread: runs every step posted so far.
  void RunPending();
  // True while a posted step waits to be run.
  bool HasPending() const;

  // User-interface thread: runs posted steps until done() holds. It sleeps until a
  // step is posted or Notify is called, so done() must only change inside a step
  // or be followed by Notify.
  void WaitUntil(const std::function<bool()>& done);

  // Wakes WaitUntil so it looks at its condition again (for state changed outside
  // a step, such as a worker thread ending).
  void Notify();

 private:
  struct Step {
    std::function<void()> fn;
    const std::atomic<bool>* cancelled = nullptr;
    bool finished = false;
    bool skipped = false;
    std::exception_ptr failure;
  };

  THandOverQueue() = default;
  bool RunOne(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable posted_;    // a step was posted, or Notify
  std::condition_variable finished_;  // a step was run
  std::deque<std::shared_ptr<Step>> steps_;
  std::function<void()> wake_;
  std::thread::id uiThread_;
  uint64_t generation_ = 0;  // counts posts and Notify calls
};

}  // namespace tw
