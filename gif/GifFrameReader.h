// Reading a GIF file as plain values: the logical screen, then one frame at a
// time, then the trailer check. Needs no document; the document loads through it.
//
// Invariants a caller must hold to, and can count on:
// - Calls go in order: ReadScreen once, NextFrame until it answers none, then
//   ReadTrailer. The reader owns the stream's position in between; nobody else
//   moves it.
// - Warnings go to the sink in file order as they arise and the read goes on;
//   failures are exceptions (GIFException with the format's message, EOutOfMemory
//   when memory cannot be had), after which the reader is not used again.
// - Pixels are kept for a frame only when the reader was asked to keep them
//   (every frame, or frame 0 only); the frames it does not keep are decoded and
//   checked all the same, so both ways give the same warnings and failures.
// - The pixels kept over the whole file never exceed the byte limit given (0:
//   none): the frame that would pass it fails before its pixels are allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gif/GifFrame.h"

namespace tw {

class TStream;

// Told on the reading thread how far frame 0's rows are decoded, for a caller
// that puts them to use before the file is read to its end.
class TGifRowWatch {
 public:
  virtual ~TGifRowWatch() = default;
  // Frame 0's header, local colour table and extensions are read and its kept
  // pixels are about to be decoded in order, top row first. The rows each notice
  // is to cover; 0: none.
  virtual int Begin(const TGifFrame& frame) = 0;
  // Rows [0, rows) of pixels hold their final values, fill included.
  virtual void RowsDone(std::span<const uint8_t> pixels, int rows) = 0;
  // The load failed: the pixels may be freed once this returns. May come more
  // than once, and without a Begin.
  virtual void Abandon() noexcept = 0;
};

struct TGifReadOptions {
  bool FirstFrameOnly = false;    // keep frame 0's pixels only
  uint64_t ByteLimit = 0;         // pixels kept over all frames; 0: no limit
  bool NoPixels = false;          // keep none: every frame is checked, for its size and faults
  TGifRowWatch* Watch = nullptr;  // told of frame 0's rows when they are kept in order
};

// What reading one frame needs to know besides the stream.
struct TGifFrameContext {
  // The logical screen, which a frame of zero width or height takes; none: such
  // a frame keeps its zero size.
  std::optional<TGIFScreenDescriptor> Screen;
  bool StorePixels = true;
  // Bytes the frame's pixels may still take, and the limit they are part of (0:
  // none), for the failure's message.
  uint64_t PixelBytesLeft = UINT64_MAX;
  uint64_t ByteLimit = 0;
  // Told of the rows when they are stored in order.
  TGifRowWatch* Watch = nullptr;
};

class TGifReader {
 public:
  TGifReader(TStream& stream, TGifWarningSink warn, TGifReadOptions options = {});

  // Signature (with the 4-byte retry), descriptor and global colour table.
  TGifScreen ReadScreen();
  // The next frame; none at the trailer, the end of the data or an unknown block
  // ("Unknown GIF block type", after which the trailer check reads the byte in
  // front of it).
  std::optional<TGifFrame> NextFrame();
  // "Invalid GIF trailer" when a byte other than the trailer follows the frames.
  void ReadTrailer();

  int FramesRead() const { return framesRead_; }
  // For a reader that starts at the frames: the logical screen they are on.
  void AssumeScreen(const TGIFScreenDescriptor& screen) { screen_ = screen; }

 private:
  TStream& stream_;
  TGifWarningSink warn_;
  TGifReadOptions options_;
  std::optional<TGIFScreenDescriptor> screen_;
  uint64_t bytesKept_ = 0;
  int framesRead_ = 0;
  bool ended_ = false;
};

// The extensions in front of one frame's image, up to the image separator, the
// trailer or the end of the data; another byte warns "Invalid extension
// introducer" and ends them.
std::vector<TGifExtensionValue> ReadExtensions(TStream& stream, const TGifWarningSink& warn);
// One frame from its first extension on, into frame as it goes: after a failure
// frame holds what was read, the pixels decoded so far and the fill among them.
void ReadFrame(TStream& stream, const TGifWarningSink& warn, const TGifFrameContext& context,
               TGifFrame& frame);
// n colour table entries; "Premature end of data" when short.
std::vector<TGIFColor> ReadColorTable(TStream& stream, int n);
// The minimum code size byte and the image data sub-blocks of a frame with this
// descriptor; the pixels are stored (sized to the frame) or only decoded and
// checked. Pixels the data does not set take fill. A watch is told of stored rows
// in bands of watchRows rows.
void ReadImageData(TStream& stream, const TGifWarningSink& warn,
                   const TGIFImageDescriptor& descriptor, uint8_t fill, bool storePixels,
                   TByteBuffer& pixels, TGifRowWatch* watch = nullptr, int watchRows = 0);
// Width x height of a frame as a byte count: "Invalid image dimensions" beyond
// 2^31 - 1.
int64_t CheckedFrameBytes(int width, int height);

}  // namespace tw
