/*
 * TBitmap keeps its pixels in a shared TBitmapImage that is reached only through Image() and
 * SetImage under the raster's own lock, and each reader holds a local reference so the image
 * outlives a swap by another thread. Changes in place go through Writable(), which first copies an
 * image another raster shares. Resizing and format changes build a whole new store with MakeImage,
 * fill or convert its rows, swap it in and then call Changed. A format conversion passes every row
 * through blue-green-red triples, from the old image's decoder to the new image's encoder.
 */
#include "raster/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "raster/BitmapImage.h"
#include "raster/Canvas.h"
#include "raster/Display.h"
#include "raster/Errors.h"
#include "raster/RasterMessages.h"

namespace tw {

TBitmap::TBitmap() : image_(std::make_shared<TBitmapImage>()) {}
TBitmap::~TBitmap() = default;

std::shared_ptr<TBitmapImage> TBitmap::Image() const {
  std::lock_guard lock(imageLock_);
  return image_;
}

void TBitmap::SetImage(std::shared_ptr<TBitmapImage> image) {
  std::shared_ptr<TBitmapImage> old;
  {
    std::lock_guard lock(imageLock_);
    old = std::move(image_);
    image_ = std::move(image);
  }
  // old is released here, outside the lock.
}

TBitmapImage& TBitmap::Writable() {
  std::shared_ptr<TBitmapImage> current = Image();
  // Ours and the local reference: anything more is another raster's share.
  if (current.use_count() > 2) {
    // After another raster's Assign the count is three (both rasters' image_ and current), so this
    // raster takes a private copy and the other keeps the original.
    auto copy = GuardAllocation([&] { return std::make_shared<TBitmapImage>(*current); });
    SetImage(copy);
    return *copy;
  }
  return *current;
}

TColor TBitmap::FillColor() const {
  return canvas_ ? canvas_->BrushColor : clWhite;
}

int TBitmap::Width() const {
  return Image()->Width;
}
int TBitmap::Height() const {
  return Image()->Height;
}
void TBitmap::SetWidth(int width) {
  SetSize(width, Height());
}
void TBitmap::SetHeight(int height) {
  SetSize(Width(), height);
}

namespace {
// Copies the leading bits of a row (pixels of a packed layout) without touching
// the bits after them.
void CopyLeadingBits(const uint8_t* from, uint8_t* to, int64_t bits) {
  const auto whole = static_cast<size_t>(bits / 8);
  std::memcpy(to, from, whole);
  if (const int rest = int(bits % 8)) {
    // Packed pixels fill a byte from its high bits down. For bits = 13, one whole byte is copied
    // and rest = 5. The mask 0xFF00 >> 5 narrows to 0xF8, so the top five bits come from the
    // source and the low three keep the destination's bits.
    const auto mask = static_cast<uint8_t>(0xFF00 >> rest);
    to[whole] = static_cast<uint8_t>((to[whole] & ~mask) | (from[whole] & mask));
  }
}
}  // namespace

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw EInvalidGraphic(msg::InvalidBitmap);
  const std::shared_ptr<TBitmapImage> old = Image();
  if (width == old->Width && height == old->Height) return;
  // The new store keeps the format, masks and palette but is always bottom-up, whatever the old
  // orientation was. It is filled with the fill colour first, so only the area outside the old
  // picture shows that colour.
  auto image = MakeImage(width, height, old->BitCount, old->Format, old->Masks, old->Palette, false,
                         TSizeError::OutOfMemory);
  FillImage(*image, FillColor());
  if (old->HasPixels() && image->HasPixels()) {
    // Only the overlapping top-left corner is copied. Going from 100 x 50 to 80 x 60 at 24 bits
    // copies 50 rows of 1920 bits (240 bytes), and rows 50 to 59 keep the fill colour.
    const int rows = std::min(height, old->Height);
    const int64_t bits = int64_t(std::min(width, old->Width)) * old->BitCount;
    for (int y = 0; y < rows; ++y) CopyLeadingBits(old->Row(y), image->Row(y), bits);
  }
  SetImage(std::move(image));
  Changed(this);
}

void TBitmap::SetSizeForOverwrite(int width, int height) {
  if (width < 0 || height < 0) throw EInvalidGraphic(msg::InvalidBitmap);
  const std::shared_ptr<TBitmapImage> old = Image();
  if (width == old->Width && height == old->Height) return;
  SetImage(MakeImage(width, height, old->BitCount, old->Format, old->Masks, old->Palette, false,
                     TSizeError::OutOfMemory));
  Changed(this);
}

void TBitmap::FillRows(int from, int to) {
  // Writable copies a shared image first, so the fill never shows in another raster.
  FillImageRows(Writable(), FillColor(), from, to);
}

TRowDecoder TBitmap::RowDecoder() const {
  return Image()->Decoder();
}

TRasterFormat TBitmap::PixelFormat() const {
  return Image()->Format;
}
int TBitmap::BitsPerPixel() const {
  return Image()->BitCount;
}
int64_t TBitmap::RowBytes() const {
  return Image()->RowBytes;
}
bool TBitmap::IsTopDown() const {
  return Image()->TopDown;
}

void TBitmap::SetPixelFormat(TRasterFormat format) {
  const std::shared_ptr<TBitmapImage> old = Image();
  if (format == old->Format) return;
  if (format == TRasterFormat::rfCustom) throw EInvalidGraphic(msg::InvalidPixelFormat);
  // The device layout is 32-bit blue-green-red-reserved: only the label changes.
  const auto isDevice32 = [](TRasterFormat f) {
    return f == TRasterFormat::rfDevice || f == TRasterFormat::rf32Bit;
  };
  // Both formats must also be 32 bits deep; a device raster of any other depth goes through the
  // full conversion below.
  if (isDevice32(format) && isDevice32(old->Format) && old->BitCount == 32) {
    Writable().Format = format;
    Changed(this);
    return;
  }
  // Indexed targets get a standard palette; every other target keeps the old palette reference.
  PaletteRef palette = old->Palette;
  switch (format) {
    case TRasterFormat::rf1Bit:
      palette = BlackWhitePalette();
      break;
    case TRasterFormat::rf4Bit:
      palette = SixteenColorPalette();
      break;
    case TRasterFormat::rf8Bit:
      palette = HalftonePalette();
      break;
    default:
      break;
  }
  auto image = MakeImage(old->Width, old->Height, BitsOfFormat(format), format,
                         MasksOfFormat(format), palette, old->TopDown, TSizeError::OutOfMemory);
  // A zero-width or empty store has no rows to convert, and the new store is left as MakeImage
  // made it.
  if (old->HasPixels() && old->Width > 0) {
    const TRowDecoder decoder = old->Decoder();
    const TRowEncoder encoder = image->Encoder();
    // One row of triples is reused for every row.
    std::vector<uint8_t> bgr =
        GuardAllocation([&] { return std::vector<uint8_t>(size_t(old->Width) * 3); });
    for (int y = 0; y < old->Height; ++y) {
      decoder.Decode(old->Row(y), 0, old->Width, bgr.data());
      encoder.Encode(bgr.data(), old->Width, image->Row(y));
    }
  }
  SetImage(std::move(image));
  if (IsIndexedFormat(format)) SetPaletteModified(true);
  Changed(this);
}

PaletteRef TBitmap::Palette() const {
  const std::shared_ptr<TBitmapImage> image = Image();
  if (image->Palette && !image->Palette->empty()) return image->Palette;
  // A true-colour raster on a palette display is shown through the halftone palette.
  const int display = DisplayBitsPerPixel();
  // For example, a 24-bit raster without a palette gets the halftone palette on an 8-bit display
  // and no palette on a 32-bit display.
  if (!IsIndexedFormat(image->Format) && display <= 8 && display < image->BitCount)
    return HalftonePalette();
  return nullptr;
}

void TBitmap::SetPalette(PaletteRef palette) {
  Writable().Palette = std::move(palette);
  SetPaletteModified(true);
  Changed(this);
}

uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= Height()) throw EInvalidGraphicOperation(msg::ScanLineRange);
  // The pointer is returned for writing, so a shared image is copied before it is handed out.
  TBitmapImage& image = Writable();
  // Once a caller can write raw bytes, a device raster is labelled as plain 32-bit.
  if (image.Format == TRasterFormat::rfDevice) image.Format = TRasterFormat::rf32Bit;
  return image.Row(row);
}

const uint8_t* TBitmap::ConstScanLine(int row) const {
  const std::shared_ptr<TBitmapImage> image = Image();
  if (row < 0 || row >= image->Height) throw EInvalidGraphicOperation(msg::ScanLineRange);
  return image->Row(row);
}

bool TBitmap::Empty() const {
  return !Image()->HasPixels();
}

void TBitmap::Assign(const TPersistent* source) {
  if (source == nullptr) {
    // A null source leaves the raster with an empty 0 x 0 image.
    SetImage(std::make_shared<TBitmapImage>());
    Changed(this);
    return;
  }
  if (const auto* other = dynamic_cast<const TBitmap*>(source)) {
    // The new reference is taken before the old one is dropped, so assigning a
    // raster to itself keeps its image.
    SetImage(other->Image());
    SetTransparent(other->Transparent());
    Changed(this);
    return;
  }
  // Sources that are not rasters are handled by the base class.
  TGraphic::Assign(source);
}

void TBitmap::AssignTo(TPersistent* dest) const {
  if (auto* other = dynamic_cast<TBitmap*>(dest)) {
    other->Assign(this);
    return;
  }
  TGraphic::AssignTo(dest);
}

TCanvas& TBitmap::Canvas() {
  // The canvas is made on first use, and from then on FillColor uses its brush colour.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  canvas.StretchDraw(rect, *this);
}

TColor TBitmap::PixelColor(int x, int y) const {
  const std::shared_ptr<TBitmapImage> image = Image();
  if (y < 0 || y >= image->Height || x < 0 || x >= image->Width)
    throw EInvalidGraphicOperation(msg::ScanLineRange);
  uint8_t bgr[3];
  // Only one pixel is decoded, at offset x, into a blue-green-red triple. Index 2 is red.
  TRowDecoder(image->BitCount, image->Masks, image->Palette, false)
      .Decode(image->Row(y), x, 1, bgr);
  return MakeColor(bgr[2], bgr[1], bgr[0]);
}

}  // namespace tw
