#include "app/core/PictureLoader.h"

#include "gif/GIFImage.h"
#include "raster/Graphic.h"
#include "raster/GraphicRegistry.h"

namespace tw {

namespace {

// JPEG data decodes on first use and a GIF's colour tables are resolved on first
// draw: both are made to happen now, where a failure can still be refused.
void DecodeNow(TGraphic& picture) {
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(&picture)) {
    jpeg->Bitmap();
  } else if (auto* gif = dynamic_cast<TGIFImage*>(&picture)) {
    gif->FirstFrameRaster();
    gif->ImagePalette();
    // Frame 0 on the logical screen was made only to find failures now; drawing
    // uses frame 0's own raster, which stays decoded.
    gif->ReleaseRasterCache();
  }
}

}  // namespace

TJPEGScale JpegScaleCovering(TPictureSize natural, TPictureSize area) {
  const auto covers = [&](int shift) {
    const int divisor = 1 << shift;
    return (natural.width + divisor - 1) / divisor >= area.width &&
           (natural.height + divisor - 1) / divisor >= area.height;
  };
  for (int shift = 3; shift > 0; --shift)
    if (covers(shift)) return static_cast<TJPEGScale>(shift);
  return TJPEGScale::jsFullSize;
}

TLoadedPicture LoadPicture(const std::string& path, const ShownSizeRule& shown) {
  std::unique_ptr<TGraphic> picture = CreateGraphicForFile(path);
  picture->LoadFromFile(path);
  // Read before a scale is set: a scaled JPEG reports its output size.
  const TPictureSize natural{picture->Width(), picture->Height()};
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(picture.get()); jpeg && shown)
    jpeg->Settings.Scale = JpegScaleCovering(natural, shown(natural));
  DecodeNow(*picture);
  return {std::move(picture), natural};
}

TPictureLoader::TPictureLoader(std::function<void()> wake) : wake_(std::move(wake)) {
  thread_ = std::thread([this] { Run(); });
}

TPictureLoader::~TPictureLoader() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void TPictureLoader::Request(std::string path, ShownSizeRule shown) {
  {
    std::lock_guard lock(lock_);
    ++latest_;
    waiting_ = true;
    path_ = std::move(path);
    shown_ = std::move(shown);
    ready_.reset();
  }
  work_.notify_all();
}

void TPictureLoader::Supersede() {
  std::optional<TOutcome> dropped;
  std::lock_guard lock(lock_);
  ++latest_;
  taken_ = latest_;
  waiting_ = false;
  dropped.swap(ready_);
}

bool TPictureLoader::Pending() const {
  std::lock_guard lock(lock_);
  return taken_ != latest_;
}

std::optional<TPictureLoader::TOutcome> TPictureLoader::Take() {
  std::lock_guard lock(lock_);
  std::optional<TOutcome> outcome;
  outcome.swap(ready_);
  if (outcome) taken_ = latest_;
  return outcome;
}

void TPictureLoader::Run() {
  std::unique_lock lock(lock_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || waiting_; });
    if (stop_) return;
    const uint64_t number = latest_;
    const std::string path = std::move(path_);
    const ShownSizeRule shown = std::move(shown_);
    waiting_ = false;
    lock.unlock();

    TOutcome outcome;
    try {
      outcome.picture = LoadPicture(path, shown);
    } catch (...) {
      outcome.failure = std::current_exception();
    }

    lock.lock();
    if (number != latest_) {
      // Asked for something else meanwhile: this outcome is never shown. The
      // picture goes outside the lock.
      lock.unlock();
      outcome = {};
      lock.lock();
      continue;
    }
    ready_ = std::move(outcome);
    lock.unlock();
    if (wake_) wake_();
    lock.lock();
  }
}

}  // namespace tw
