/*
 * Gives row access to a bitmap as a DIB. TDIBReader sets the bitmap's format and hands out the
 * bitmap's own rows. TDIBWriter builds, in memory, a bottom-up BMP info header, a colour table for
 * 8-bit, and a row-padded pixel block. The writer creates these on the first ScanLine; callers
 * then fill every row. StoreToBitmap finally moves the pixel block and palette into the bitmap as
 * a new image and empties the writer, so a later ScanLine starts fresh.
 */
#include "gif/DIBRows.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "raster/BitmapImage.h"
#include "raster/DIB.h"
#include "raster/Errors.h"
#include "raster/RasterMessages.h"
#include "raster/Stream.h"

namespace tw {

TDIBReader::TDIBReader(TBitmap& bitmap, TRasterFormat format) : TDIB(bitmap, format) {
  bitmap.SetPixelFormat(format);
}

uint8_t* TDIBReader::ScanLine(int row) {
  return Bitmap().ScanLine(row);
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, PaletteRef palette, int height, int width,
                       TRasterFormat format)
    : TDIB(bitmap, format), palette_(std::move(palette)), height_(height), width_(width) {
  if (format != TRasterFormat::rf8Bit && format != TRasterFormat::rf24Bit)
    RaiseGIFError(gifmsg::UnsupportedPixelFormat);
  // Negative sizes are refused with zero ones: the writer only builds bottom-up rows.
  if (width <= 0 || height <= 0) RaiseGIFError(gifmsg::InvalidDimensions);
}

void TDIBWriter::CreateDIB() {
  header_.clear();
  pixels_ = TByteBuffer();
  const bool indexed = PixelFormat() == TRasterFormat::rf8Bit;
  const int bits = indexed ? 8 : 24;
  headerSize_ = indexed ? 40 + 256 * 4 : 40;
  int64_t pixelBytes = 0;
  // Rows are padded to 4 bytes: width 5 at 24 bits uses 15 bytes, stored in 16. The whole file,
  // including the 14-byte file header, must fit an int32 size.
  if (!AlignedRowBytesChecked(width_, bits, 32, rowBytes_) ||
      __builtin_mul_overflow(rowBytes_, int64_t(height_), &pixelBytes) ||
      pixelBytes > INT32_MAX - 14 - headerSize_)
    throw EOutOfMemory(gifmsg::DIBAllocation);
  pixelBlockSize_ = static_cast<int32_t>(pixelBytes);
  try {
    header_.resize(size_t(headerSize_));
    // Callers write every row's pixels; the padding after them is zero.
    pixels_.resize(size_t(pixelBlockSize_));
  } catch (const std::bad_alloc&) {
    header_ = {};
    pixels_ = {};
    throw EOutOfMemory(gifmsg::DIBAllocation);
  }
  // Zeroes each row's padding, for example the one byte after the 15 used.
  const auto used = size_t(width_) * size_t(bits / 8);
  if (used < size_t(rowBytes_)) {
    for (int32_t y = 0; y < height_; ++y)
      std::memset(pixels_.data() + int64_t(y) * rowBytes_ + int64_t(used), 0,
                  size_t(rowBytes_) - used);
  }
  uint8_t* p = header_.data();
  PutU32LE(p, 40);
  PutU32LE(p + 4, static_cast<uint32_t>(width_));
  // A positive height marks the rows as bottom-up.
  PutU32LE(p + 8, static_cast<uint32_t>(height_));
  PutU16LE(p + 12, 1);
  PutU16LE(p + 14, static_cast<uint16_t>(bits));
  if (!indexed) return;
  const size_t given = palette_ ? std::min<size_t>(palette_->size(), 256) : 0;
  // The table always has 256 entries; offset 36 holds how many come from the palette, at most 256.
  PutU32LE(p + 32, 256);
  PutU32LE(p + 36, static_cast<uint32_t>(given));
  // The colour table: the palette's entries, then black up to entry 255 (the
  // header is zero-filled).
  if (given > 0) {
    std::vector<TPaletteEntry> table(palette_->begin(), palette_->begin() + ptrdiff_t(given));
    // Converts the copy, not the shared palette, into colour-table order before it is copied into
    // the header.
    PaletteToColorTable(table.data(), int(given));
    std::memcpy(p + 40, table.data(), given * sizeof(TPaletteEntry));
  }
}

uint8_t* TDIBWriter::ScanLine(int row) {
  if (pixels_.empty()) CreateDIB();
  if (pixels_.empty()) RaiseGIFError(gifmsg::NoDIB);
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::ScanLineRange);
  // Row 0 is the last row in memory: with height 4 it starts at 3 * rowBytes_.
  return pixels_.data() + int64_t(height_ - row - 1) * rowBytes_;
}

void TDIBWriter::StoreToBitmap() {
  if (pixels_.empty()) return;
  // What reading the file header, this header and these rows as a BMP file gives: a
  // bottom-up raster of the writer's format, with the 256-entry colour table as
  // its palette for 8-bit.
  const bool indexed = PixelFormat() == TRasterFormat::rf8Bit;
  auto image = GuardAllocation([&] {
    auto made = std::make_shared<TBitmapImage>();
    if (indexed) {
      TLogPalette entries(256);
      for (size_t i = 0; i < entries.size(); ++i) {
        const uint8_t* e = header_.data() + 40 + 4 * i;
        // Colour-table entries are stored blue, green, red; entries past the palette's count read
        // back as black.
        entries[i] = {e[2], e[1], e[0], 0};
      }
      made->Palette = MakePalette(std::move(entries));
    }
    return made;
  });
  image->Width = width_;
  image->Height = height_;
  image->TopDown = false;
  image->BitCount = indexed ? 8 : 24;
  image->Format = PixelFormat();
  image->Masks = {};
  image->RowBytes = rowBytes_;
  // The pixel block is moved out and both buffers are cleared, so a second StoreToBitmap returns
  // at once.
  image->Pixels = std::move(pixels_);
  pixels_ = TByteBuffer();
  header_ = {};
  Bitmap().TakeImage(std::move(image));
}

}  // namespace tw
