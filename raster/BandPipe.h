// Two stages of one picture's coding on two threads, joined by a small ring of
// bands of rows: the first stage fills bands while the second empties the ones
// before, and waits when every band is full, so the memory between them stays a
// few bands whatever the picture's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace tw {

class TBandPipe {
 public:
  // bandCount bands of bandBytes bytes each (at least one of each).
  TBandPipe(size_t bandBytes, int bandCount);
  TBandPipe(const TBandPipe&) = delete;
  TBandPipe& operator=(const TBandPipe&) = delete;

  // First stage: the next free band, once the second stage has emptied it.
  std::span<uint8_t> Fill();
  // First stage: hands the band from Fill over with its first rows rows in use.
  void Send(int rows);

  struct TBand {
    std::span<const uint8_t> bytes;
    int rows = 0;
  };
  // Second stage: the next band sent, or false once the first stage has finished
  // and every band it sent has been taken.
  bool Receive(TBand& band);
  // Second stage: the band from Receive is empty again.
  void Release();

  // Runs first on a thread of its own and second on this one. A failure on either
  // side stops the other at its next wait in the pipe; once both have ended, the
  // first failure propagates. False, with neither run, when no thread can be
  // started.
  bool Run(const std::function<void()>& first, const std::function<void()>& second);

 private:
  // Thrown at a wait in the pipe after the other side has failed; never escapes Run.
  struct TStopped {};
  void Fail(std::exception_ptr failure);
  void Finish();

  size_t bandBytes_;
  std::vector<uint8_t> store_;
  std::vector<int> rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t filled_ = 0;   // bands sent so far
  size_t emptied_ = 0;  // bands released so far
  bool finished_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace tw
