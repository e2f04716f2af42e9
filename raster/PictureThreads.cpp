/*
 * A thread-local count, 1 by default, holds the grant. Each TPictureThreads sets it and its
 * destructor puts the saved value back, so grants nest as scopes do and other threads never see
 * them.
 */
#include "raster/PictureThreads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace tw {

namespace {
thread_local int pictureThreads = 1;
}

int PictureThreads() {
  return pictureThreads;
}

TPictureThreads::TPictureThreads(int threads) : previous_(pictureThreads) {
  pictureThreads = std::max(threads, 1);
}

TPictureThreads::~TPictureThreads() {
  pictureThreads = previous_;
}

int AvailableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// Rounds down: 8 processors over 3 jobs give 2 threads each, and over 12 jobs give 1.
int PictureThreadsFor(int jobs) {
  return std::max(1, AvailableProcessors() / std::max(jobs, 1));
}

}  // namespace tw
