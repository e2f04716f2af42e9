// Pictures for the preview and the viewer, decoded on a thread of their own so a
// large file never holds up the window. The latest request wins: an older one is
// dropped before it starts, or its result is thrown away, never delivered.
// Knows nothing of Qt, so that ThreadSanitizer can check it alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "raster/Jpeg.h"

namespace tw {

class TGraphic;

struct TPictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The size a picture of the given natural size is drawn at, where that is always
// smaller (JPEGs then decode only as large as needed). Runs on the loading thread.
using ShownSizeRule = std::function<TPictureSize(TPictureSize natural)>;

// The smallest JPEG decode (1/8, 1/4, 1/2 or full size) whose rows and columns
// still cover area: the library's output is the natural size divided and rounded up.
TJPEGScale JpegScaleCovering(TPictureSize natural, TPictureSize area);

struct TLoadedPicture {
  std::unique_ptr<TGraphic> graphic;
  // Whatever size it was decoded at.
  TPictureSize natural;
};

// Loads the file at path with the decoder its extension names and decodes it
// now, so that a damaged file fails here and not when it is drawn. Failures
// propagate. shown may be empty (full size).
TLoadedPicture LoadPicture(const std::string& path, const ShownSizeRule& shown);

class TPictureLoader {
 public:
  // wake runs on the loading thread when the latest request's outcome is ready;
  // it must only post a message to the thread that calls Take.
  explicit TPictureLoader(std::function<void()> wake);
  // Drops what is waiting and waits for a decode in progress.
  ~TPictureLoader();
  TPictureLoader(const TPictureLoader&) = delete;
  TPictureLoader& operator=(const TPictureLoader&) = delete;

  // Asks for the picture at path; every earlier request is dropped.
  void Request(std::string path, ShownSizeRule shown);
  // Drops every request made so far (a picture set some other way).
  void Supersede();
  // A request is made whose outcome has not been taken yet.
  bool Pending() const;

  struct TOutcome {
    TLoadedPicture picture;  // empty on failure
    std::exception_ptr failure;
  };
  // The latest request's outcome, once, when it is ready; nothing otherwise.
  std::optional<TOutcome> Take();

 private:
  void Run();

  const std::function<void()> wake_;
  mutable std::mutex lock_;
  std::condition_variable work_;
  // Numbers requests; the latest is the only one whose outcome is delivered.
  uint64_t latest_ = 0;
  uint64_t taken_ = 0;
  bool waiting_ = false;  // the latest request has not started
  std::string path_;
  ShownSizeRule shown_;
  std::optional<TOutcome> ready_;
  bool stop_ = false;
  // Last: started once everything above exists.
  std::thread thread_;
};

}  // namespace tw
