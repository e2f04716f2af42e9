#include "gif/GIFImage.h"

#include <atomic>

#include "gif/GIFMessages.h"
#include "gif/GIFPainter.h"
#include "gif/RasterToGif.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/DIB.h"

namespace tw {

namespace {
std::atomic<bool> autoDither{false};
}

bool AutoDither() {
  return autoDither.load();
}
void SetAutoDither(bool value) {
  autoDither.store(value);
}

PaletteRef NetscapePaletteRef() {
  static const PaletteRef palette = NetscapePalette();
  return palette;
}

// Header

TGIFHeader::TGIFHeader(TGIFImage* owner) : TGIFItem(owner), GlobalColorTable(*this) {}

int TGIFHeader::RequiredVersion() const {
  return GlobalColorTable.Sorted || ScreenDescriptor.AspectRatio != 0 ? 2 : 1;
}

void TGIFHeader::ResetHeader() {
  GlobalColorTable.ResetEntries();
  ScreenDescriptor = {};
}

TColor TGIFHeader::BackgroundColorValue() const {
  return GlobalColorTable.ColorAt(ScreenDescriptor.BackgroundColorIndex);
}

// Document

TGIFImage::TGIFImage() : Frames(this), LogicalScreen(this) {
  ResetImage();
}

TGIFImage::~TGIFImage() {
  // Every threaded painter has ended once StopPainters returns; the last ones are
  // joined here, so no painter thread outlives its document.
  StopPainters();
  ResetImage();
  std::vector<std::unique_ptr<TGIFPainter>> ended;
  {
    std::lock_guard lock(painterLock_);
    ended.swap(painters_);
    activePainter_ = nullptr;
  }
}

// Both screen sides follow the same rule: never below a frame's far edge.
static void SetScreenSide(TGIFImage& image, uint16_t& side, int value, bool horizontal) {
  if (value < 0 || value > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TGIFSubImage* f = image.Frame(i);
    const int edge =
        horizontal ? f->FrameLeft() + f->FrameWidth() : f->FrameTop() + f->FrameHeight();
    if (value < edge) RaiseGIFError(horizontal ? gifmsg::WidthTooSmall : gifmsg::HeightTooSmall);
  }
  if (value == side) return;
  side = static_cast<uint16_t>(value);
  image.ReleaseRasterCache();
  image.Changed(&image);
}

void TGIFImage::SetWidth(int width) {
  SetScreenSide(*this, LogicalScreen.ScreenDescriptor.Width, width, true);
}

void TGIFImage::SetHeight(int height) {
  SetScreenSide(*this, LogicalScreen.ScreenDescriptor.Height, height, false);
}

PaletteRef TGIFImage::Palette() const {
  return const_cast<TGIFImage*>(this)->ImagePalette();
}

void TGIFImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (source == nullptr) {
    ResetImage();
    return;
  }
  if (const auto* raster = dynamic_cast<const TBitmap*>(source)) {
    AssignRasterToImage(*this, *raster);
    return;
  }
  const auto* other = dynamic_cast<const TGIFImage*>(source);
  if (other == nullptr) {
    TGraphic::Assign(source);
    return;
  }
  ResetImage();
  LogicalScreen.ScreenDescriptor = other->LogicalScreen.ScreenDescriptor;
  LogicalScreen.GlobalColorTable.Assign(&other->LogicalScreen.GlobalColorTable);
  paintOptions_ = other->paintOptions_;
  for (int i = 0; i < other->FrameCount(); ++i) {
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(other->Frame(i));
    Frames.AddItem(std::move(frame));
  }
}

void TGIFImage::ResetImage() {
  StopPainters();
  ReleaseRasterCache();
  Frames.ClearItems();
  LogicalScreen.GlobalColorTable.ResetEntries();
  LogicalScreen.ScreenDescriptor.Width = 0;
  LogicalScreen.ScreenDescriptor.Height = 0;
  LogicalScreen.UpdatePackedFields();
  SetImagePalette(nullptr);
}

PaletteRef TGIFImage::ImagePalette() {
  const auto cacheLock = LockCaches();
  if (resolvingPalette_) RaiseGIFError(gifmsg::NoColorTable);
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(resolvingPalette_);
  if (rasterCache_ && rasterCache_->Palette()) return rasterCache_->Palette();
  if (paletteCache_) return paletteCache_;
  PaletteRef built;
  if (DitherFrames())
    built = NetscapePaletteRef();
  else if (LogicalScreen.GlobalColorTable.EntryCount > 0)
    built = LogicalScreen.GlobalColorTable.ToLogicalPalette();
  else if (FrameCount() > 0)
    return Frame(0)->FramePalette();
  else
    return nullptr;
  paletteCache_ = built;
  return built;
}

void TGIFImage::SetImagePalette(PaletteRef palette) {
  const auto cacheLock = LockCaches();
  if (palette == paletteCache_) return;
  paletteCache_ = std::move(palette);
  if (rasterCache_ && rasterCache_->Palette() != paletteCache_) {
    ReleaseRasterCache();
    SetPaletteModified(true);
    Changed(this);
  }
}

void TGIFImage::ReleaseRasterCache() {
  const auto cacheLock = LockCaches();
  // The active painter may paint into this raster: it must never touch it again.
  if (TGIFPainter* painter = ActivePainter();
      painter && rasterCache_ && &painter->Surface.Target() == rasterCache_.get())
    painter->Stop();
  rasterCache_.reset();
}

bool TGIFImage::DitherFrames() const {
  return (paintOptions_ & PaintDither) && (!(paintOptions_ & PaintAutoDither) || AutoDither());
}

int TGIFImage::RequiredVersion() const {
  int version = 0;
  for (int i = 0; i < FrameCount() && version < 2; ++i)
    version = std::max(version, Frame(i)->RequiredVersion());
  return version;
}

int TGIFImage::IndexBits() const {
  int bits = LogicalScreen.IndexBits();
  for (int i = 0; i < FrameCount(); ++i)
    bits = std::max(bits, Frame(i)->LocalColorTable.IndexBits());
  return bits;
}

int TGIFImage::ColorResolutionBits() const {
  return IndexBits() - 1;
}

void TGIFImage::ReportWarning(const TPersistent* sender, int severity, const std::string& message) {
  if (!warningHandler_ || DeferWarning(*this, sender, severity, message)) return;
  warningHandler_(sender, severity, message);
}

}  // namespace tw
