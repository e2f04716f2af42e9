#include "gif/RasterToGif.h"

#include <cstring>

#include "gif/ColorReduction.h"
#include "gif/DitherEngine.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "gif/LzwEncoder.h"
#include "gif/NetscapeColorLookup.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"

namespace tw {

namespace {

// Frame and screen sizes are 16-bit fields of the file.
constexpr int kMaxFrameSide = 65535;

// One row of an indexed raster as the frame's indices.
void UnpackRow(const uint8_t* row, TRasterFormat format, int width, uint8_t* out) {
  switch (format) {
    case TRasterFormat::rf1Bit:
      // Leftmost pixel in the most significant bit; bits past Width are ignored.
      for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case TRasterFormat::rf4Bit:
      for (int x = 0; x < width; ++x) {
        out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
      }
      break;
    default:
      std::memcpy(out, row, static_cast<size_t>(width));
      break;
  }
}

void UnpackRows(const TBitmap& raster, TRasterFormat format, TGIFSubImage& frame) {
  const int width = frame.FrameWidth();
  const int height = frame.FrameHeight();
  for (int y = 0; y < height; ++y)
    UnpackRow(raster.ConstScanLine(y), format, width,
              frame.Pixels.data() + static_cast<size_t>(y) * width);
}

bool IsIndexed(TRasterFormat format) {
  return format == TRasterFormat::rf1Bit || format == TRasterFormat::rf4Bit ||
         format == TRasterFormat::rf8Bit;
}

void PutU16(std::vector<uint8_t>& bytes, size_t at, int value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void AssignRasterToFrame(TGIFSubImage& frame, const TBitmap& source) {
  frame.ClearFrame();
  if (source.Empty()) return;

  const int width = source.Width();
  const int height = source.Height();
  if (width > kMaxFrameSide || height > kMaxFrameSide) RaiseGIFError(gifmsg::FrameTooLarge);

  frame.SetFrameBounds(0, 0, width, frame.FrameHeight());
  frame.SetFrameBounds(0, 0, width, height);

  const TRasterFormat format = source.PixelFormat();
  const bool indexed = IsIndexed(format);
  if (indexed) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(&source);  // shares the image
    frame.AdoptRaster(std::move(copy));
  } else {
    frame.AdoptRaster(ReduceToNetscapePalette(source));
  }
  const TBitmap& raster = *frame.RasterCache();

  // SetFrameBounds has already allocated the zeroed pixels for this size.
  if (frame.PixelBytes() != int64_t{width} * height) frame.AllocatePixels();
  frame.LocalColorTable.ResetEntries();
  if (const PaletteRef palette = raster.Palette())
    frame.LocalColorTable.FromLogicalPalette(*palette);
  if (frame.PixelBytes() > 0) UnpackRows(raster, indexed ? format : TRasterFormat::rf8Bit, frame);
}

void AssignRasterToImage(TGIFImage& image, const TBitmap& source) {
  image.ResetImage();
  try {
    auto frame = std::make_unique<TGIFSubImage>(&image);
    AssignRasterToFrame(*frame, source);
    image.Frames.AddItem(std::move(frame));
  } catch (...) {
    // The frame is gone; the screen it grew goes with it.
    image.ResetImage();
    throw;
  }
  image.ReleaseRasterCache();
  image.Changed(&image);
}

struct TGifRowIndexer::TWebMapping {
  explicit TWebMapping(int width) : engine(width, lookup) {}
  TNetscapeColorLookup lookup;
  TDitherEngine engine;
};

TGifRowIndexer::TGifRowIndexer(TRasterFormat format, const TRowDecoder& decoder, int width)
    : format_(format), decoder_(decoder), width_(width) {
  if (IsIndexed(format)) return;
  web_ = std::make_unique<TWebMapping>(width);
  // Rows of other formats are widened as the whole raster's conversion to 24 bits
  // widens them.
  if (format != TRasterFormat::rf24Bit) wide_.resize(size_t(width) * 3);
}

TGifRowIndexer::~TGifRowIndexer() = default;

void TGifRowIndexer::Map(const uint8_t* row, uint8_t* indices) {
  if (!web_) return UnpackRow(row, format_, width_, indices);
  if (!wide_.empty()) {
    decoder_.Decode(row, 0, width_, wide_.data());
    row = wide_.data();
  }
  web_->engine.MapRow(row, indices);
}

bool TGifRowWriter::Fits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

std::optional<TGifRowWriter> TGifRowWriter::For(int width, int height, TRasterFormat format,
                                                const PaletteRef& palette) {
  if (!Fits(width, height)) return std::nullopt;
  // The same picture one pixel in size, through the document and its writer.
  TBitmap pixel;
  if (IsIndexed(format)) {
    pixel.SetPixelFormat(format);
    pixel.SetPalette(palette);
  } else {
    pixel.SetPixelFormat(TRasterFormat::rf24Bit);
  }
  pixel.SetSize(1, 1);
  TGIFImage document;
  AssignRasterToImage(document, pixel);
  if (document.FrameCount() != 1) return std::nullopt;
  const int colors = document.Frame(0)->LocalColorTable.EntryCount;
  TMemoryStream file;
  document.SaveToStream(file);
  const std::span<const uint8_t> bytes = file.Bytes();

  // Laid out as: header (13 bytes, no global table), image descriptor (10), local
  // colour table, minimum code size, sub-blocks, block terminator, trailer.
  constexpr size_t kDescriptor = 13;
  if (colors <= 0 || bytes.size() < kDescriptor + 10 || (bytes[10] & 0x80) != 0 ||
      bytes[kDescriptor] != 0x2C || (bytes[kDescriptor + 9] & 0xC0) != 0x80)
    return std::nullopt;
  const size_t table = size_t{3} << ((bytes[kDescriptor + 9] & 7) + 1);
  const size_t codeSize = kDescriptor + 10 + table;
  if (bytes.size() < codeSize + 3 || bytes[bytes.size() - 2] != 0 || bytes.back() != 0x3B)
    return std::nullopt;

  TGifRowWriter writer;
  writer.head_.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(codeSize + 1));
  PutU16(writer.head_, 6, width);
  PutU16(writer.head_, 8, height);
  PutU16(writer.head_, kDescriptor + 5, width);
  PutU16(writer.head_, kDescriptor + 7, height);
  writer.tail_.assign(bytes.end() - 2, bytes.end());
  writer.minCodeSize_ = bytes[codeSize];
  writer.colorLimit_ = colors;
  return writer;
}

void TGifRowWriter::Begin(TStream& stream) {
  stream_ = &stream;
  stream.WriteBuffer(head_.data(), int64_t(head_.size()));
  sink_ = std::make_unique<TStreamSubBlockSink>(stream);
  // On the thread that appends: the compressor's table belongs to it.
  compressor_ = std::make_unique<TLzwCompressor>(minCodeSize_, colorLimit_);
}

void TGifRowWriter::Append(std::span<const uint8_t> indices) {
  compressor_->Append(indices, *sink_);
}

void TGifRowWriter::Finish() {
  compressor_->Finish(*sink_);
  stream_->WriteBuffer(tail_.data(), int64_t(tail_.size()));
}

}  // namespace tw
