// Row access to rasters for the GIF code: TDIBReader reads rows of an existing
// raster in a chosen format; TDIBWriter builds a new 8- or 24-bit raster row by
// row and hands it to the raster in one load. Plus the small palette helpers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/BigBuffer.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/RasterMessages.h"
#include "raster/Types.h"

namespace tw {

// Bytes of a row of pixels at bitsPerPixel, padded to alignment bits:
// ((pixels * bits + alignment - 1) rounded down to the alignment) / 8. Computed in
// 64 bits; a size that does not fit raises EOutOfMemory.
int64_t AlignedRowBytes(int64_t pixels, int bitsPerPixel, int alignment);

// Turns logical palette entries (red, green, blue, flags) in place into colour
// table entries (blue, green, red, 0).
void PaletteToColorTable(TPaletteEntry* entries, int count);

// A new 216-entry palette: entry 36i + 6j + k is (51i, 51j, 51k).
PaletteRef NetscapePalette();

// EOutOfResources with the system's text for the last error (errno), or
// "Out of system resources" when there is none.
[[noreturn]] void RaiseLastSystemResourceError();

// Returns handle, or raises EOutOfResources when it is null.
template <typename Handle>
Handle CheckSystemHandle(Handle handle) {
  if (!handle) RaiseLastSystemResourceError();
  return handle;
}

class TDIB {
 public:
  virtual ~TDIB() noexcept(false) = default;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  // Address of row's first byte; row 0 is the top row.
  virtual uint8_t* ScanLine(int row) = 0;
  TBitmap& Bitmap() const { return bitmap_; }
  TRasterFormat PixelFormat() const { return pixelFormat_; }

 protected:
  TDIB(TBitmap& bitmap, TRasterFormat format) : bitmap_(bitmap), pixelFormat_(format) {}

 private:
  TBitmap& bitmap_;  // not owned
  TRasterFormat pixelFormat_;
};

// Converts the raster in place to the format (no-op when it has it) and reads
// its rows.
class TDIBReader final : public TDIB {
 public:
  TDIBReader(TBitmap& bitmap, TRasterFormat format);
  uint8_t* ScanLine(int row) override;
};

// Builds a bottom-up 8- or 24-bit raster. Nothing is allocated until the first
// ScanLine; the rows go to the target raster when the writer is destroyed (or
// earlier through StoreToBitmap). Callers write every row: new rows hold
// undefined bytes.
class TDIBWriter final : public TDIB {
 public:
  // GIFException "Unsupported PixelFormat" unless format is rf8Bit or rf24Bit,
  // then "Invalid image dimensions" unless width and height are positive.
  // palette (8-bit only, may be none) becomes the colour table, padded with black
  // to 256 entries.
  TDIBWriter(TBitmap& bitmap, PaletteRef palette, int height, int width, TRasterFormat format);
  // Hands the rows over unless the writer is destroyed while an exception
  // unwinds (then the target is left as it was). A hand-over that fails raises.
  ~TDIBWriter() noexcept(false) override;

  uint8_t* ScanLine(int row) override;
  // Loads the built rows into the target raster and frees them; nothing happens
  // when no row was ever asked for.
  void StoreToBitmap();

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void CreateDIB();

  // The information header with its colour table, and the pixel rows. The hand-over
  // gives the rows to the raster as they are, as loading the BMP file that the two
  // make together would.
  std::vector<uint8_t> header_;
  TByteBuffer pixels_;
  int32_t headerSize_ = 0;
  int32_t pixelBlockSize_ = 0;
  int64_t rowBytes_ = 0;
  PaletteRef palette_;
  int32_t height_;
  int32_t width_;
  int uncaughtAtCreate_;
};

}  // namespace tw
