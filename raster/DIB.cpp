#include "raster/DIB.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "raster/BitmapImage.h"
#include "raster/Stream.h"
#include "raster/WebPalette.h"

namespace tw {

int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignment) {
  int64_t bytes = 0;
  if (!AlignedRowBytesChecked(pixels, bitsPerPixel, alignment, bytes)) throw EOutOfMemory();
  return bytes;
}

void PaletteToColorTable(TPaletteEntry* entries, int count) {
  for (int i = 0; i < count; ++i) {
    std::swap(entries[i].Red, entries[i].Blue);
    entries[i].Flags = 0;
  }
}

static_assert(sizeof(TPaletteEntry) == 4, "colour table entries are 4 bytes");

PaletteRef NetscapePalette() {
  return MakePalette(WebCubeEntries());
}

void RaiseLastSystemResourceError() {
  const int code = errno;
  if (code != 0) throw EOutOfResources(std::strerror(code));
  throw EOutOfResources(msg::OutOfResources);
}

TDIBReader::TDIBReader(TBitmap& bitmap, TRasterFormat format) : TDIB(bitmap, format) {
  bitmap.SetPixelFormat(format);
}

uint8_t* TDIBReader::ScanLine(int row) {
  return Bitmap().ScanLine(row);
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, PaletteRef palette, int height, int width,
                       TRasterFormat format)
    : TDIB(bitmap, format),
      palette_(std::move(palette)),
      height_(height),
      width_(width),
      uncaughtAtCreate_(std::uncaught_exceptions()) {
  if (format != TRasterFormat::rf8Bit && format != TRasterFormat::rf24Bit)
    throw GIFException(msg::DIBUnsupportedFormat);
  // Negative sizes are refused with zero ones: the writer only builds bottom-up rows.
  if (width <= 0 || height <= 0) throw GIFException(msg::DIBInvalidDimensions);
}

TDIBWriter::~TDIBWriter() noexcept(false) {
  if (std::uncaught_exceptions() > uncaughtAtCreate_) return;
  StoreToBitmap();
}

void TDIBWriter::CreateDIB() {
  block_.clear();
  const bool indexed = PixelFormat() == TRasterFormat::rf8Bit;
  const int bits = indexed ? 8 : 24;
  headerSize_ = indexed ? 40 + 256 * 4 : 40;
  int64_t pixelBytes = 0;
  if (!AlignedRowBytesChecked(width_, bits, 32, rowBytes_) ||
      __builtin_mul_overflow(rowBytes_, int64_t(height_), &pixelBytes) ||
      pixelBytes > INT32_MAX - 14 - headerSize_)
    throw EOutOfMemory(msg::DIBAllocation);
  pixelBlockSize_ = static_cast<int32_t>(pixelBytes);
  const size_t total = 14 + size_t(headerSize_) + size_t(pixelBlockSize_);
  try {
    block_.resize(total);
  } catch (const std::bad_alloc&) {
    block_ = {};
    throw EOutOfMemory(msg::DIBAllocation);
  }
  uint8_t* p = block_.data();
  PutU16LE(p, 0x4D42);
  PutU32LE(p + 2, static_cast<uint32_t>(total));
  PutU32LE(p + 10, static_cast<uint32_t>(14 + headerSize_));
  p += 14;
  PutU32LE(p, 40);
  PutU32LE(p + 4, static_cast<uint32_t>(width_));
  PutU32LE(p + 8, static_cast<uint32_t>(height_));
  PutU16LE(p + 12, 1);
  PutU16LE(p + 14, static_cast<uint16_t>(bits));
  if (!indexed) return;
  const size_t given = palette_ ? std::min<size_t>(palette_->size(), 256) : 0;
  PutU32LE(p + 32, 256);
  PutU32LE(p + 36, static_cast<uint32_t>(given));
  // The colour table: the palette's entries, then black up to entry 255 (the
  // block is zero-filled).
  if (given > 0) {
    std::vector<TPaletteEntry> table(palette_->begin(), palette_->begin() + ptrdiff_t(given));
    PaletteToColorTable(table.data(), int(given));
    std::memcpy(p + 40, table.data(), given * sizeof(TPaletteEntry));
  }
}

uint8_t* TDIBWriter::ScanLine(int row) {
  if (block_.empty()) CreateDIB();
  if (block_.empty()) throw GIFException(msg::DIBNoDIB);
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::ScanLineRange);
  uint8_t* pixels = block_.data() + 14 + headerSize_;
  return pixels + int64_t(height_ - row - 1) * rowBytes_;
}

void TDIBWriter::StoreToBitmap() {
  if (block_.empty()) return;
  TMemoryStream stream(std::move(block_));
  block_ = {};
  Bitmap().LoadFromStream(stream);
}

}  // namespace tw
