// GIF image-data encoder: minimum code size byte, LZW codes in sub-blocks, terminator.
#pragma once

#include <cstdint>
#include <span>

#include "gif/LzwCompressor.h"

namespace tw {

class TStream;

// Each sub-block in one checked write: a lost byte here would corrupt the file
// without a word.
class TStreamSubBlockSink final : public TSubBlockSink {
 public:
  explicit TStreamSubBlockSink(TStream& stream) : stream_(stream) {}
  void Put(std::span<const uint8_t> sizeAndData) override;

 private:
  TStream& stream_;
};

// Writes the whole image-data part of one frame. pixels holds width x height
// colour indices, rows from the top; every index must be below colorLimit.
void EncodeLZW(TStream& stream, uint8_t bitsPerPixel, int width, int height, const uint8_t* pixels,
               int colorLimit);

// One encoding of a frame's image data onto a stream: the minimum code size
// byte and the block terminator around the codes of EncodePixels.
class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  TGIFEncoder() = default;
  TGIFEncoder(const TGIFEncoder&) = delete;
  TGIFEncoder& operator=(const TGIFEncoder&) = delete;

  // Minimum code size byte, the codes in sub-blocks, the block terminator.
  void Encode(TStream& stream, uint8_t bitsPerPixel, int width, int height, const uint8_t* pixels,
              int colorLimit);

 protected:
  // The codes of every pixel as data sub-blocks written to stream_.
  virtual void EncodePixels() = 0;

  TStream* stream_ = nullptr;
  uint8_t minCodeSize_ = 0;
  int colorLimit_ = 0;
  int width_ = 0, height_ = 0;
  const uint8_t* pixels_ = nullptr;
};

}  // namespace tw
