/*
 * Holds the document's lifetime, screen size, copying, palette resolution and raster caches, with
 * the process-wide dither switch and the shared web palette. Palettes and rasters are read and
 * built under LockCaches. ReleaseRasterCache stops a painter before dropping the buffers it shows.
 * SetImagePalette drops the held raster when its palette no longer matches. Size and palette
 * changes that drop a raster end in Changed.
 */
#include "gif/GIFImage.h"

#include <atomic>

#include "gif/GIFMessages.h"
#include "gif/GIFPainter.h"
#include "gif/PaletteChoice.h"
#include "gif/RasterToGif.h"
#include "raster/Bitmap.h"
#include "raster/Canvas.h"
#include "raster/DIB.h"

namespace tw {

namespace {
// Atomic, so one thread may set it while painter threads read it through DitherFrames.
std::atomic<bool> autoDither{false};
}

bool AutoDither() {
  return autoDither.load();
}
void SetAutoDither(bool value) {
  autoDither.store(value);
}

PaletteRef NetscapePaletteRef() {
  // A function-local static: built on the first call, and every later call returns the same
  // reference.
  static const PaletteRef palette = NetscapePalette();
  return palette;
}

// Header

TGIFHeader::TGIFHeader(TGIFImage* owner) : TGIFItem(owner), GlobalColorTable(*this) {}

int TGIFHeader::RequiredVersion() const {
  // A sorted global table or a non-zero aspect ratio needs version 2; any other header fits
  // version 1.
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

TGIFImage::TGIFImage()
    : Frames(this),
      LogicalScreen(this),
      forwardChange_([this](const void* sender) { Changed(sender); }) {
  // Leaves an empty document: no frames, an empty global table and a 0 x 0 screen.
  ResetImage();
}

TGIFImage::~TGIFImage() {
  // Every threaded painter has ended once StopPainters returns; the last ones are
  // joined here, so no painter thread outlives its document.
  StopPainters();
  ResetImage();
  // The painters are moved out under the lock and destroyed with this local after the lock is
  // released.
  std::vector<std::unique_ptr<TGIFPainter>> ended;
  {
    std::lock_guard lock(painterLock_);
    ended.swap(painters_);
    activePainter_ = nullptr;
  }
}

// Both screen sides follow the same rule: never below a frame's far edge.
static void SetScreenSide(TGIFImage& image, uint16_t& side, int value, bool horizontal) {
  // Range is checked before any frame, so 70000 fails as invalid even with no frames.
  if (value < 0 || value > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  for (int i = 0; i < image.FrameCount(); ++i) {
    const TGIFSubImage* f = image.Frame(i);
    const int edge =
        horizontal ? f->FrameLeft() + f->FrameWidth() : f->FrameTop() + f->FrameHeight();
    // Example: a frame at Left 10 with Width 100 has edge 110, so SetWidth(100) raises
    // WidthTooSmall and SetWidth(110) passes.
    if (value < edge) RaiseGIFError(horizontal ? gifmsg::WidthTooSmall : gifmsg::HeightTooSmall);
  }
  // An unchanged side keeps the cached raster and raises no change.
  if (value == side) return;
  side = static_cast<uint16_t>(value);
  // The cached raster was built for the old screen size.
  image.ReleaseRasterCache();
  image.Changed(&image);
}

void TGIFImage::SetWidth(int width) {
  SetScreenSide(*this, LogicalScreen.ScreenDescriptor.Width, width, true);
}

void TGIFImage::SetHeight(int height) {
  SetScreenSide(*this, LogicalScreen.ScreenDescriptor.Height, height, false);
}

void TGIFImage::Assign(const TPersistent* source) {
  // Without this, ResetImage would clear the very frames about to be copied.
  if (source == this) return;
  if (source == nullptr) {
    ResetImage();
    return;
  }
  // A raster source is tried before a GIF document.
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
    // Each copy is created with this document as owner, then takes the source frame's content.
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(other->Frame(i));
    Frames.AddItem(std::move(frame));
  }
}

void TGIFImage::ResetImage() {
  // Painters are stopped before the frames they draw are cleared.
  StopPainters();
  ReleaseRasterCache();
  Frames.ClearItems();
  LogicalScreen.GlobalColorTable.ResetEntries();
  LogicalScreen.ScreenDescriptor.Width = 0;
  LogicalScreen.ScreenDescriptor.Height = 0;
  LogicalScreen.UpdatePackedFields();
  SetImagePalette(nullptr);
}

PaletteRef TGIFImage::ResolvePalette(const TGIFSubImage* asking) const {
  const auto cacheLock = LockCaches();
  return ResolvePaletteLocked(asking);
}

PaletteRef TGIFImage::ResolvePaletteLocked(const TGIFSubImage* asking) const {
  const auto levelOf = [](const TGIFSubImage& frame) {
    return TPaletteLevel{frame.HeldPalette() != nullptr, frame.LocalColorTable.EntryCount > 0};
  };
  const TBitmap* raster = HeldRaster();
  // The held raster's palette wins; without one, the palette set or built before stands.
  const PaletteRef held = raster && raster->Palette() ? raster->Palette() : paletteCache_;
  const TGIFSubImage* first = FrameCount() > 0 ? Frame(0) : nullptr;
  TPaletteQuestion question;
  if (asking) question.Frame = levelOf(*asking);
  question.Document = {held != nullptr, LogicalScreen.GlobalColorTable.EntryCount > 0};
  if (first) question.First = levelOf(*first);
  question.Dither = DitherFrames();
  // ChoosePalette picks a level from what each one holds. A palette built here is stored in that
  // level's cache, so the next call finds it already held.
  switch (ChoosePalette(question)) {
    case TPaletteAnswer::FrameHeld:
      return asking->HeldPalette();
    case TPaletteAnswer::FrameWeb:
      return asking->paletteCache_ = NetscapePaletteRef();
    case TPaletteAnswer::FrameTable:
      return asking->paletteCache_ = asking->LocalColorTable.ToLogicalPalette();
    case TPaletteAnswer::DocumentHeld:
      return held;
    case TPaletteAnswer::DocumentWeb:
      return paletteCache_ = NetscapePaletteRef();
    case TPaletteAnswer::GlobalTable:
      return paletteCache_ = LogicalScreen.GlobalColorTable.ToLogicalPalette();
    case TPaletteAnswer::FirstHeld:
      return first->HeldPalette();
    case TPaletteAnswer::FirstTable:
      return first->paletteCache_ = first->LocalColorTable.ToLogicalPalette();
    case TPaletteAnswer::None:
      return nullptr;
    // Missing means a colour table was needed and none exists, so it falls through to the error.
    case TPaletteAnswer::Missing:
      break;
  }
  RaiseGIFError(gifmsg::NoColorTable);
}

void TGIFImage::SetImagePalette(PaletteRef palette) {
  bool dropped = false;
  {
    const auto cacheLock = LockCaches();
    // The same palette changes nothing, so the raster stays.
    if (palette == paletteCache_) return;
    paletteCache_ = std::move(palette);
    const TBitmap* raster = HeldRaster();
    // A raster drawn with another palette no longer matches, so it is marked modified and dropped.
    dropped = raster && raster->Palette() != paletteCache_;
    if (dropped) SetPaletteModified(true);
  }
  // Both calls run after the lock is released, because ReleaseRasterCache takes the lock itself
  // and the lock is not re-entrant.
  if (!dropped) return;
  ReleaseRasterCache();
  Changed(this);
}

TBitmap* TGIFImage::RasterCache() const {
  const auto cacheLock = LockCaches();
  return HeldRaster();
}

TBitmap* TGIFImage::HeldRaster() const {
  TBitmap* composed = ComposedBuffer();
  // An animation's buffer takes precedence over frame 0's raster.
  return composed ? composed : firstFrame_.get();
}

void TGIFImage::ReleaseRasterCache() {
  // The active painter's buffer goes with the cache: the painter must never
  // touch it again, so it is stopped first.
  std::unique_ptr<TBitmap> composed, shown, first;
  TGIFPainter* painter = ActivePainter();
  if (painter && painter->Composes(lastComposed_.get())) painter->Stop();
  // The buffers move into locals declared before the lock, so they are freed after it is released.
  const auto cacheLock = LockCaches();
  if (painter) composed = std::move(painter->ComposeBuffer);
  shown = std::move(lastComposed_);
  first = std::move(firstFrame_);
}

bool TGIFImage::DitherFrames() const {
  // Default options 0x060F set both bits, so frames are dithered only when AutoDither() is true.
  return (paintOptions_ & PaintDither) && (!(paintOptions_ & PaintAutoDither) || AutoDither());
}

int TGIFImage::RequiredVersion() const {
  int version = 0;
  // Stops at 2, the highest any item returns; with no frames the result is 0.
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
  // Example: 8 index bits give 7.
  return IndexBits() - 1;
}

void TGIFImage::ReportWarning(const TPersistent* sender, int severity, const std::string& message) {
  // With no handler the warning is dropped; a warning DeferWarning accepts is not passed to the
  // handler here.
  if (!warningHandler_ || DeferWarning(*this, sender, severity, message)) return;
  warningHandler_(sender, severity, message);
}

}  // namespace tw
