// The shared pixel store behind TBitmap: header, palette and rows. Shared between
// rasters after Assign and copied on the first change (see TBitmap).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/BigBuffer.h"
#include "raster/Bitmap.h"
#include "raster/PixelFormats.h"
#include "raster/Types.h"

namespace tw {

struct TBitmapImage {
  int Width = 0;
  int Height = 0;  // the row count, whatever the orientation
  bool TopDown = false;
  int BitCount = 32;
  TRasterFormat Format = TRasterFormat::rfDevice;
  TChannelMasks Masks = MasksOfFormat(TRasterFormat::rfDevice);
  PaletteRef Palette;
  int64_t RowBytes = 0;
  TByteBuffer Pixels;

  // Row 0 is the top row in either orientation.
  uint8_t* Row(int y) { return Pixels.data() + RowOffset(y); }
  const uint8_t* Row(int y) const { return Pixels.data() + RowOffset(y); }
  bool HasPixels() const { return !Pixels.empty(); }
  TRowDecoder Decoder() const { return TRowDecoder(BitCount, Masks, Palette); }
  TRowEncoder Encoder() const { return TRowEncoder(BitCount, Masks, Palette); }

 private:
  int64_t RowOffset(int y) const { return int64_t(TopDown ? y : Height - 1 - y) * RowBytes; }
};

// How an oversized pixel store is refused: by the BMP reader with
// "Bitmap image is not valid", elsewhere with EOutOfMemory.
enum class TSizeError { OutOfMemory, InvalidBitmap };

// Bytes of one row: pixels * bits rounded up to the alignment (in bits). False
// when the size does not fit 64 bits or an argument is negative.
bool AlignedRowBytesChecked(int64_t pixels, int bitsPerPixel, int alignment, int64_t& bytes);
// The same with alignment 32, refusing sizes that do not fit.
int64_t CheckedRowBytes(int64_t width, int bitCount, TSizeError onError);

// Bytes of a store of height rows, checked in 64 bits and refused over 2^31 - 1.
int64_t CheckedStoreBytes(int width, int height, int bitCount, TSizeError onError);

// A new store whose pixels hold unspecified bytes: every caller writes every row
// next. The bytes after each row's last pixel (the padding, and the unused bits of a
// last partial byte) are zero, so packed pixels can be merged into their bytes and
// saved rows are the same whatever the memory held. The size is checked in 64 bits;
// a store over 2^31 - 1 bytes is refused, and an allocation failure becomes
// EOutOfMemory.
std::shared_ptr<TBitmapImage> MakeImage(int width, int height, int bitCount, TRasterFormat format,
                                        const TChannelMasks& masks, PaletteRef palette,
                                        bool topDown, TSizeError onError);

// Fills every pixel of image with colour (as the nearest entry for indexed stores).
void FillImage(TBitmapImage& image, TColor color);
// The same for rows [from, to) only.
void FillImageRows(TBitmapImage& image, TColor color, int from, int to);

}  // namespace tw
