// How many threads the coding of one picture may use. Whoever runs the pictures
// decides: a batch that already converts one picture per processor leaves each
// picture one thread, while a lone picture may take every processor. The grant
// belongs to the calling thread, so each worker of a batch carries its own and
// code that never asks (tests, the preview) stays on one thread.
#pragma once

namespace tw {

// Threads a picture coded on this thread may use: 1 unless a TPictureThreads
// grant on this thread says more.
int PictureThreads();

// Grants threads (at least 1) to the pictures coded on this thread while it lives.
class TPictureThreads {
 public:
  explicit TPictureThreads(int threads);
  ~TPictureThreads();
  TPictureThreads(const TPictureThreads&) = delete;
  TPictureThreads& operator=(const TPictureThreads&) = delete;

 private:
  int previous_;
};

// Processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();

// Threads each picture may use while jobs pictures are converted at once: the
// available processors shared out, at least 1.
int PictureThreadsFor(int jobs);

}  // namespace tw
