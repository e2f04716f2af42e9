/*
 * Holds one GIF frame: its descriptor, local colour table, extensions and index pixels, plus a
 * cached raster, mask and palette derived from them. Changing the bounds or the contents drops
 * these caches. SetFrameBounds also grows the owning document's screen to fit the frame. Palettes
 * are resolved by the owner when there is one, or else from the frame's own held palette or local
 * table. Pixel access checks coordinates and allocates the index buffer on demand.
 */
#include <algorithm>
#include <limits>
#include <new>

#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/PaletteChoice.h"
#include "gif/RasterToGif.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"

namespace tw {

TGIFSubImage::TGIFSubImage(TGIFImage* owner)
    : TGIFItem(owner), LocalColorTable(*this), ExtensionList(owner, *this) {}

TGIFSubImage::~TGIFSubImage() = default;

// The predicate accepts every control extension, so this returns null only when
// FindControlExtension finds none.
TGIFGraphicControlExtension* TGIFSubImage::ControlExtension() const {
  return FindControlExtension([](const TGIFGraphicControlExtension&) { return true; });
}

bool TGIFSubImage::HasTransparency() const {
  return FindControlExtension([](const TGIFGraphicControlExtension& control) {
           return control.MakesTransparent();
         }) != nullptr;
}

TRect TGIFSubImage::FrameRect() const {
  return {FrameLeft(), FrameTop(), FrameLeft() + FrameWidth(), FrameTop() + FrameHeight()};
}

// A sorted local table or any extension needs version 2; otherwise version 1 is enough.
int TGIFSubImage::RequiredVersion() const {
  if (LocalColorTable.Sorted || ExtensionList.ItemCount() > 0) return 2;
  return 1;
}

// Returning early on self-assignment matters, because ClearFrame would otherwise wipe the source
// before it is copied. A raster source is converted into pixels, while another frame is
// deep-copied, with each extension recreated for this frame by CopyFor.
void TGIFSubImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* raster = dynamic_cast<const TBitmap*>(source)) {
    AssignRasterToFrame(*this, *raster);
    return;
  }
  const auto* other = dynamic_cast<const TGIFSubImage*>(source);
  if (other == nullptr) {
    TGIFItem::Assign(source);
    return;
  }
  ClearFrame();
  for (int i = 0; i < other->ExtensionList.ItemCount(); ++i)
    ExtensionList.AddItem(other->ExtensionList.Extension(i)->CopyFor(*this));
  LocalColorTable.Assign(&other->LocalColorTable);
  Descriptor = other->Descriptor;
  Pixels = other->Pixels;
}

void TGIFSubImage::ClearFrame() {
  ExtensionList.ClearItems();
  LocalColorTable.ResetEntries();
  ReleasePixels();
  // The pixel count is zero after each call, so the reallocation in SetFrameBounds leaves Pixels
  // empty. The frame keeps its left and top.
  SetFrameBounds(FrameLeft(), FrameTop(), FrameWidth(), 0);
  SetFrameBounds(FrameLeft(), FrameTop(), 0, 0);
  ReleaseRaster();
  ReleaseMask();
}

bool TGIFSubImage::IsEmptyFrame() const {
  return Pixels.empty() || FrameWidth() == 0 || FrameHeight() == 0;
}

// The product is taken in 64 bits. For example, 40000 x 50000 = 2,000,000,000 passes, but 40000 x
// 60000 = 2,400,000,000 is above the int32 maximum and raises.
int64_t TGIFSubImage::CheckedPixelCount() const {
  const int64_t n = int64_t(FrameWidth()) * FrameHeight();
  if (n > std::numeric_limits<int32_t>::max()) RaiseGIFError(gifmsg::InvalidDimensions);
  return n;
}

void TGIFSubImage::AllocatePixels(uint8_t value) {
  AllocateUnfilledPixels();
  std::fill(Pixels.begin(), Pixels.end(), value);
}

void TGIFSubImage::AllocateUnfilledPixels() {
  ReleasePixels();
  const int64_t n = CheckedPixelCount();
  if (n == 0) return;
  // Memory that cannot be had is that, not a fault of the file.
  GuardAllocation([&] { Pixels.resize(static_cast<size_t>(n)); });
}

void TGIFSubImage::ReleasePixels() {
  Pixels.clear();
  Pixels.shrink_to_fit();
}

// A frame with zero area stays empty after allocation, so it raises ImageEmpty here.
void TGIFSubImage::EnsurePixels() {
  if (Pixels.empty()) AllocatePixels();
  if (Pixels.empty()) RaiseGIFError(gifmsg::ImageEmpty);
}

// The row is checked before any allocation, and its offset y x width is computed in 64 bits.
uint8_t* TGIFSubImage::RowAt(int y) {
  if (y < 0 || y >= FrameHeight()) RaiseGIFError(gifmsg::InvalidPixelCoordinates);
  EnsurePixels();
  return Pixels.data() + int64_t(y) * FrameWidth();
}

uint8_t TGIFSubImage::PixelAt(int x, int y) {
  if (x < 0 || x >= FrameWidth()) RaiseGIFError(gifmsg::InvalidPixelCoordinates);
  return RowAt(y)[x];
}

// All four values are checked before anything is stored, so a rejected call leaves the descriptor
// unchanged. Only a change of size drops the caches and the pixels; a pure move keeps them.
void TGIFSubImage::SetFrameBounds(int left, int top, int width, int height) {
  for (int v : {left, top, width, height})
    if (v < 0 || v > 0xFFFF) RaiseGIFError(gifmsg::InvalidDimensions);
  const bool resized = width != FrameWidth() || height != FrameHeight();
  Descriptor.Left = static_cast<uint16_t>(left);
  Descriptor.Top = static_cast<uint16_t>(top);
  Descriptor.Width = static_cast<uint16_t>(width);
  Descriptor.Height = static_cast<uint16_t>(height);
  if (resized) {
    ReleaseRaster();
    ReleaseMask();
    ReleasePixels();
    AllocatePixels();
  }
  // Warnings appear only when the screen already had a size, so the first frame of an empty
  // document grows it silently. For example, on a 100-wide screen, left 80 with width 40 warns
  // WidthTooSmall, widens the screen to 120, then adds ExceedsScreen once.
  if (OwnerImage == nullptr) return;
  bool warned = false;
  if (OwnerImage->Width() < left + width) {
    if (OwnerImage->Width() > 0) {
      ReportWarning(1, gifmsg::WidthTooSmall);
      warned = true;
    }
    OwnerImage->SetWidth(left + width);
  }
  if (OwnerImage->Height() < top + height) {
    if (OwnerImage->Height() > 0) {
      ReportWarning(1, gifmsg::HeightTooSmall);
      warned = true;
    }
    OwnerImage->SetHeight(top + height);
  }
  if (warned) ReportWarning(1, gifmsg::ExceedsScreen);
}

// Falls back to the global table only while the local table is empty and the global one is not.
const TGIFColorMap& TGIFSubImage::EffectiveColorTable() const {
  if (LocalColorTable.EntryCount == 0 && OwnerImage &&
      OwnerImage->LogicalScreen.GlobalColorTable.EntryCount > 0)
    return OwnerImage->LogicalScreen.GlobalColorTable;
  return LocalColorTable;
}

// The cached raster's palette wins over the separately held one.
PaletteRef TGIFSubImage::HeldPalette() const {
  return rasterCache_ && rasterCache_->Palette() ? rasterCache_->Palette() : paletteCache_;
}

PaletteRef TGIFSubImage::FramePalette() const {
  if (OwnerImage) return OwnerImage->ResolvePalette(this);
  return FramePaletteLocked();
}

PaletteRef TGIFSubImage::FramePaletteLocked() const {
  if (OwnerImage) return OwnerImage->ResolvePaletteLocked(this);
  // A frame of no document has only its own palette.
  TPaletteQuestion question;
  question.Frame = TPaletteLevel{HeldPalette() != nullptr, LocalColorTable.EntryCount > 0};
  question.FrameInDocument = false;
  switch (ChoosePalette(question)) {
    case TPaletteAnswer::FrameHeld:
      return HeldPalette();
    case TPaletteAnswer::FrameTable:
      // The palette built from the table is cached, so later HeldPalette calls return it.
      return paletteCache_ = LocalColorTable.ToLogicalPalette();
    default:
      return nullptr;
  }
}

void TGIFSubImage::SetFramePalette(PaletteRef palette) {
  bool dropped = false;
  {
    const auto cacheLock = LockCaches(OwnerImage);
    // Setting the same palette again does nothing.
    if (palette == paletteCache_) return;
    paletteCache_ = std::move(palette);
    dropped = rasterCache_ && rasterCache_->Palette() != paletteCache_;
    if (dropped) rasterCache_.reset();
    if (dropped && OwnerImage) OwnerImage->SetPaletteModified(true);
  }
  // The owner is notified only after the cache lock is released.
  if (dropped && OwnerImage) OwnerImage->Changed(this);
}

void TGIFSubImage::AdoptRaster(std::unique_ptr<TBitmap> raster) {
  rasterCache_ = std::move(raster);
}

void TGIFSubImage::ReleaseRaster() {
  rasterCache_.reset();
}

void TGIFSubImage::ReleaseMask() {
  maskCache_.reset();
  maskPending_ = true;
}

// DecodeImageData passes this index as the fill: the transparent index for transparent frames, 0
// for the rest.
uint8_t TGIFSubImage::FillIndex() const {
  const TGIFGraphicControlExtension* control = ControlExtension();
  if (control && HasTransparency()) return control->TransparentIndex();
  return 0;
}

}  // namespace tw
