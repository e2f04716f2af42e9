#include "gif/LzwEncoder.h"

#include <span>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/LzwCompressor.h"
#include "raster/Stream.h"

namespace tw {

void TStreamSubBlockSink::Put(std::span<const uint8_t> sizeAndData) {
  stream_.WriteBuffer(sizeAndData.data(), static_cast<int64_t>(sizeAndData.size()));
}

namespace {

// GIF LZW over the frame. Its rows lie end to end, so they go to the
// compressor as one piece: a call per row would set up the encoding loop's
// state once a row, a few per cent of the time on photos.
class TLZWEncoder final : public TGIFEncoder {
 protected:
  void EncodePixels() override {
    TStreamSubBlockSink out(*stream_);
    TLzwCompressor compressor(minCodeSize_, colorLimit_);
    compressor.Append(std::span<const uint8_t>(pixels_, size_t(width_) * size_t(height_)), out);
    compressor.Finish(out);
  }
};

}  // namespace

void TGIFEncoder::Encode(TStream& stream, uint8_t bitsPerPixel, int width, int height,
                         const uint8_t* pixels, int colorLimit) {
  // Only frames with pixels are encoded; the writer never asks for anything else.
  if (pixels == nullptr || width <= 0 || height <= 0) RaiseGIFError(gifmsg::ImageEmpty);
  // Pixels are bytes, so 8 bits is the widest alphabet; a wider code size would
  // push the clear code past the 12-bit code space.
  if (bitsPerPixel > 8) RaiseGIFError(gifmsg::EncoderCodeSize);

  stream_ = &stream;
  minCodeSize_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;
  colorLimit_ = colorLimit;
  width_ = width;
  height_ = height;
  pixels_ = pixels;
  stream.WriteBuffer(&minCodeSize_, 1);
  // On failure the partial sub-block is dropped; what was written stays.
  EncodePixels();
  const uint8_t terminator = 0;
  stream.WriteBuffer(&terminator, 1);
}

void EncodeLZW(TStream& stream, uint8_t bitsPerPixel, int width, int height, const uint8_t* pixels,
               int colorLimit) {
  TLZWEncoder encoder;
  encoder.Encode(stream, bitsPerPixel, width, height, pixels, colorLimit);
}

}  // namespace tw
