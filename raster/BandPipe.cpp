/*
 * Passes bands from a producing stage to a consuming one through a ring of bandCount bands in one
 * buffer. The producer calls Fill, writes, then Send; the consumer calls Receive, reads, then
 * Release. filled_ and emptied_ only grow, each slot is a counter modulo the band count, and one
 * mutex and condition variable guard them.
 */
#include "raster/BandPipe.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tw {

// A size or count below 1 becomes 1, so the modulo never divides by zero.
TBandPipe::TBandPipe(size_t bandBytes, int bandCount)
    : bandBytes_(std::max<size_t>(bandBytes, 1)),
      store_(bandBytes_ * size_t(std::max(bandCount, 1))),
      rows_(size_t(std::max(bandCount, 1))) {}

std::span<uint8_t> TBandPipe::Fill() {
  std::unique_lock lock(mutex_);
  // Blocks while every band is sent and unreleased: with 2 bands, filled_ 5 and emptied_ 3, it
  // waits for Release.
  changed_.wait(lock, [&] { return stopped_ || filled_ - emptied_ < rows_.size(); });
  if (stopped_) throw TStopped{};
  return {store_.data() + (filled_ % rows_.size()) * bandBytes_, bandBytes_};
}

void TBandPipe::Send(int rows) {
  {
    std::lock_guard lock(mutex_);
    rows_[filled_ % rows_.size()] = rows;
    ++filled_;
  }
  changed_.notify_all();
}

bool TBandPipe::Receive(TBand& band) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || finished_ || filled_ > emptied_; });
  if (stopped_) throw TStopped{};
  // Finished and every sent band released: the stream has ended.
  if (filled_ == emptied_) return false;
  const size_t slot = emptied_ % rows_.size();
  band.bytes = {store_.data() + slot * bandBytes_, bandBytes_};
  // emptied_ stays put until Release, so Fill cannot hand this band out again while it is read.
  band.rows = rows_[slot];
  return true;
}

void TBandPipe::Release() {
  {
    std::lock_guard lock(mutex_);
    ++emptied_;
  }
  changed_.notify_all();
}

void TBandPipe::Fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    // The first failure wins; later ones only stop.
    if (!failure_) failure_ = std::move(failure);
    stopped_ = true;
  }
  changed_.notify_all();
}

void TBandPipe::Finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool TBandPipe::Run(const std::function<void()>& first, const std::function<void()>& second) {
  // Each side records its own failure; a TStopped only answers the other's.
  auto guarded = [this](const std::function<void()>& stage) {
    try {
      stage();
    } catch (const TStopped&) {
    } catch (...) {
      Fail(std::current_exception());
    }
  };
  {
    std::jthread helper;
    try {
      helper = std::jthread([&] {
        guarded(first);
        Finish();
      });
    } catch (const std::system_error&) {
      // No thread started and neither stage ran.
      return false;
    }
    guarded(second);
    // The second stage may end early without failing (it had all it wanted): the
    // first must not wait for it forever.
    {
      std::lock_guard lock(mutex_);
      if (!finished_) stopped_ = true;
    }
    changed_.notify_all();
  }
  // Reached after the jthread has joined, so both stages are done.
  if (failure_) std::rethrow_exception(failure_);
  return true;
}

}  // namespace tw
