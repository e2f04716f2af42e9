// Building a one-frame GIF document from a raster.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "gif/LzwCompressor.h"
#include "raster/PixelFormats.h"
#include "raster/Types.h"

namespace tw {

class TBitmap;
class TGIFImage;
class TGIFSubImage;
class TStream;
enum class TRasterFormat;

// TGIFImage.Assign from a raster: one frame at 0,0, screen grown to it.
void AssignRasterToImage(TGIFImage& image, const TBitmap& source);
// TGIFSubImage.Assign from a raster.
void AssignRasterToFrame(TGIFSubImage& frame, const TBitmap& source);

// The colour indices the frame gets for rows of a raster of one format, palette and
// width, one row at a time (the frame's pixels by the table of AssignRasterToFrame:
// indexed rows unpacked, every other format mapped to the web palette).
class TGifRowIndexer {
 public:
  // decoder reads rows of the format as blue, green, red (TBitmap::RowDecoder).
  TGifRowIndexer(TRasterFormat format, const TRowDecoder& decoder, int width);
  ~TGifRowIndexer();
  TGifRowIndexer(const TGifRowIndexer&) = delete;
  TGifRowIndexer& operator=(const TGifRowIndexer&) = delete;

  // Whether rows of this format are already the indices (8-bit rows).
  bool Copies() const { return format_ == TRasterFormat::rf8Bit; }
  void Map(const uint8_t* row, uint8_t* indices);

 private:
  TRasterFormat format_;
  TRowDecoder decoder_;
  int width_;
  struct TWebMapping;
  std::unique_ptr<TWebMapping> web_;  // for formats mapped to the web palette
  std::vector<uint8_t> wide_;         // a row widened to 24 bits
};

// Writes, index rows at a time, the GIF file that AssignRasterToImage followed by
// TGIFImage::SaveToStream writes for a raster of the size, format and palette given,
// without the document holding the pixels. The header, colour table and image
// descriptor are the writer's own, written for the same picture one pixel in size.
class TGifRowWriter {
 public:
  // Nothing when the document of such a raster would not be one plain frame with a
  // colour table of its own (the caller then goes through the document).
  static std::optional<TGifRowWriter> For(int width, int height, TRasterFormat format,
                                          const PaletteRef& palette);
  // Whether a frame of this size can be written at all (For needs more).
  static bool Fits(int width, int height);

  // Everything before the image data's sub-blocks.
  void Begin(TStream& stream);
  // The next indices in row order; fails as the writer does for an index outside
  // the colour table.
  void Append(std::span<const uint8_t> indices);
  // The last codes, the block terminator and the trailer.
  void Finish();

 private:
  TGifRowWriter() = default;
  std::vector<uint8_t> head_;
  std::vector<uint8_t> tail_;
  int minCodeSize_ = 0;
  int colorLimit_ = 0;
  TStream* stream_ = nullptr;
  std::unique_ptr<TSubBlockSink> sink_;
  std::unique_ptr<TLzwCompressor> compressor_;
};

}  // namespace tw
