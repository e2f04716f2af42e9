// Row access to rasters for the GIF code: TDIBReader reads rows of an existing
// raster in a chosen format; TDIBWriter builds a new 8- or 24-bit raster row by
// row and hands it to the raster in one load when committed.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/BigBuffer.h"
#include "raster/Bitmap.h"
#include "raster/Types.h"

namespace tw {

class TDIB {
 public:
  virtual ~TDIB() = default;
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
// ScanLine; the rows go to the target raster only through StoreToBitmap, so a
// writer dropped on the way (a failure part way) leaves the target as it was.
// Callers write every row: new rows hold undefined bytes.
class TDIBWriter final : public TDIB {
 public:
  // GIFException "Unsupported PixelFormat" unless format is rf8Bit or rf24Bit,
  // then "Invalid image dimensions" unless width and height are positive.
  // palette (8-bit only, may be none) becomes the colour table, padded with black
  // to 256 entries.
  TDIBWriter(TBitmap& bitmap, PaletteRef palette, int height, int width, TRasterFormat format);
  uint8_t* ScanLine(int row) override;
  // Commits: loads the built rows into the target raster and frees them;
  // nothing happens when no row was ever asked for.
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
};

}  // namespace tw
