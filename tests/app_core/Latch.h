// Threads that report in and, until the test opens the latch, wait there: a
// conversion or decode held up at a known point. Waits end at a deadline so that
// a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tw::test {

class Latch {
 public:
  explicit Latch(bool open = false) : open_(open) {}

  // Counts the arrival, then waits until the latch is open.
  void Arrive() {
    std::unique_lock lock(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, kDeadline, [this] { return open_; });
  }
  // False when fewer arrived before the deadline.
  bool WaitForArrivals(int count) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, kDeadline, [&] { return arrived_ >= count; });
  }
  int Arrived() {
    std::lock_guard lock(lock_);
    return arrived_;
  }
  void Open() {
    std::lock_guard lock(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr std::chrono::seconds kDeadline{10};
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_;
};

}  // namespace tw::test
