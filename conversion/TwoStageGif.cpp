#include "conversion/TwoStageGif.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conversion/AtomicSave.h"
#include "gif/RasterToGif.h"
#include "raster/BandPipe.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/JpegCodec.h"

namespace tw {

namespace {

// Below this many pixels one thread is as fast.
constexpr int64_t kMinTwoStagePixels = int64_t{1} << 18;
// Index bytes per band and bands in the ring: small enough to stay in the caches
// the two threads share, enough bands that neither waits on the other's jitter.
constexpr size_t kBandBytes = size_t{64} << 10;
constexpr int kBands = 4;

// The next count rows of the source picture; the pointers stay valid until the
// next call.
using RowSource = std::function<const uint8_t* const*(int count)>;

// An output that is written while the picture is decoded: SaveAtomically only asks
// it to write itself.
class TStreamedGif final : public TGraphic {
  static constexpr const char* kWriteOnly = "a streamed GIF output is written, not changed";

 public:
  TStreamedGif(int width, int height, std::function<void(TStream&)> write)
      : width_(width), height_(height), write_(std::move(write)) {}
  const char* ClassName() const override { return "TGIFImage"; }
  bool Empty() const override { return false; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // It only ever writes itself; nothing else is asked of it.
  void SetWidth(int) override { throw std::logic_error(kWriteOnly); }
  void SetHeight(int) override { throw std::logic_error(kWriteOnly); }
  void LoadFromStream(TStream&) override { throw std::logic_error(kWriteOnly); }
  void SaveToStream(TStream& stream) override { write_(stream); }
  void Draw(TCanvas&, const TRect&) override { throw std::logic_error(kWriteOnly); }

 private:
  int width_, height_;
  std::function<void(TStream&)> write_;
};

// Maps rows to indices on a thread of its own while this thread compresses and
// writes them; on one thread when no second one can be had.
void WriteRows(TStream& stream, TGifRowWriter& writer, TGifRowIndexer& indexer, int width,
               int height, const RowSource& rows) {
  const int bandRows = std::clamp<int>(int(kBandBytes / size_t(width)), 1, height);
  TBandPipe pipe(size_t(bandRows) * size_t(width), kBands);
  const auto first = [&] {
    for (int y = 0; y < height;) {
      const int count = std::min(bandRows, height - y);
      uint8_t* band = pipe.Fill().data();
      const uint8_t* const* source = rows(count);
      for (int i = 0; i < count; ++i) indexer.Map(source[i], band + size_t(i) * size_t(width));
      pipe.Send(count);
      y += count;
    }
  };
  const auto second = [&] {
    writer.Begin(stream);
    TBandPipe::TBand band;
    while (pipe.Receive(band)) {
      writer.Append(band.bytes.first(size_t(band.rows) * size_t(width)));
      pipe.Release();
    }
    writer.Finish();
  };
  if (pipe.Run(first, second)) return;
  std::vector<uint8_t> indices(static_cast<size_t>(width));
  writer.Begin(stream);
  for (int y = 0; y < height; ++y) {
    indexer.Map(rows(1)[0], indices.data());
    writer.Append(indices);
  }
  writer.Finish();
}

// JpegToGifInTwoStages apart from the warnings.
uint64_t StreamJpegToGif(const TJPEGImage& jpeg, const OutputFile& target, bool replace) {
  const std::unique_ptr<jpeg::TRowReader> reader = jpeg.OpenRows();
  const int width = reader->Width();
  const int height = reader->Height();
  const TRasterFormat format = reader->Format();
  // Decided before decoding: a picture turned back here is decoded again serially.
  if (!TGifRowWriter::Fits(width, height)) return 0;
  reader->Start();
  std::optional<TGifRowWriter> writer =
      TGifRowWriter::For(width, height, format, reader->Palette());
  if (!writer) return 0;
  // Decoded rows land in a band of their own before they become indices.
  const size_t rowBytes = size_t(width) * (format == TRasterFormat::rf8Bit ? 1 : 3);
  const int bandRows = std::clamp<int>(int(kBandBytes / size_t(width)), 1, height);
  std::vector<uint8_t> decoded;
  std::vector<uint8_t*> rowTable(static_cast<size_t>(bandRows));
  GuardAllocation([&] { decoded.resize(rowBytes * size_t(bandRows)); });
  for (int i = 0; i < bandRows; ++i) rowTable[size_t(i)] = decoded.data() + size_t(i) * rowBytes;
  const RowSource rows = [&](int count) -> const uint8_t* const* {
    reader->Read(rowTable.data(), count);
    return rowTable.data();
  };
  TGifRowIndexer indexer(format, TRowDecoder(24, {}, nullptr), width);
  TStreamedGif output(width, height, [&](TStream& stream) {
    WriteRows(stream, *writer, indexer, width, height, rows);
    reader->Finish();
  });
  SaveAtomically(output, target.place, target.name, replace);
  return uint64_t(width) * uint64_t(height);
}

}  // namespace

bool GifTwoStagesPay(int width, int height, int threads) {
  return threads > 1 && int64_t(width) * height >= kMinTwoStagePixels;
}

uint64_t JpegToGifInTwoStages(TJPEGImage& jpeg, const OutputFile& target, bool replace) {
  // Warnings are gathered on whichever thread decodes and handed on here, so the
  // handler is only ever called on the caller's thread.
  std::vector<std::string> warnings;
  TJPEGWarningHandler handler = std::move(jpeg.WarningHandler);
  jpeg.WarningHandler = nullptr;
  if (handler)
    jpeg.WarningHandler = [&warnings](const TPersistent*, int, const std::string& message) {
      warnings.push_back(message);
    };
  uint64_t pixels = 0;
  std::exception_ptr failure;
  try {
    pixels = StreamJpegToGif(jpeg, target, replace);
  } catch (...) {
    failure = std::current_exception();
  }
  jpeg.WarningHandler = std::move(handler);
  if (jpeg.WarningHandler)
    for (const std::string& message : warnings) jpeg.WarningHandler(&jpeg, 1, message);
  if (failure) std::rethrow_exception(failure);
  return pixels;
}

bool RasterToGifInTwoStages(const TBitmap& raster, const OutputFile& target, bool replace) {
  const int width = raster.Width();
  const int height = raster.Height();
  std::optional<TGifRowWriter> writer =
      TGifRowWriter::For(width, height, raster.PixelFormat(), raster.Palette());
  if (!writer) return false;
  TGifRowIndexer indexer(raster.PixelFormat(), raster.RowDecoder(), width);
  std::vector<const uint8_t*> rowTable;
  int next = 0;
  const RowSource rows = [&](int count) -> const uint8_t* const* {
    rowTable.resize(size_t(count));
    for (int i = 0; i < count; ++i) rowTable[size_t(i)] = raster.ConstScanLine(next++);
    return rowTable.data();
  };
  TStreamedGif output(width, height, [&](TStream& stream) {
    WriteRows(stream, *writer, indexer, width, height, rows);
  });
  SaveAtomically(output, target.place, target.name, replace);
  return true;
}

}  // namespace tw
