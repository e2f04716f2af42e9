// GIF image-data encoder: minimum code size byte, LZW codes in sub-blocks, terminator.
#pragma once

#include <cstdint>

#include "gif/GifWriterStream.h"

namespace tw {

class TStream;

// Writes the whole image-data part of one frame. pixels holds width x height
// colour indices, rows from the top; every index must be below colorLimit.
void EncodeLZW(TStream& stream, uint8_t bitsPerPixel, int width, int height, const uint8_t* pixels,
               int colorLimit);

// The state every image-data encoder shares: the code bit packing and the pixel
// walk. Subclasses supply the code stream (EncodePixels).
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
  virtual void EncodePixels() = 0;

  // Appends one code at the current width, least significant bit first. Once per
  // code, so inline; the accumulator holds fewer than 8 bits between codes, none
  // above them.
  void PackCode(int code) {
    accumulator_ |= static_cast<uint32_t>(code) << bitCount_;
    bitCount_ += codeWidth_;
    while (bitCount_ >= 8) {
      writer_->PutByte(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
  }
  // Takes the next pixel index, failing on one outside the colour table.
  uint8_t TakePixel();
  // Counts one pixel off; true while pixels remain. 64-bit so that the largest
  // 65535 x 65535 frame cannot wrap.
  bool NextPixel() { return --pixelsLeft_ > 0; }

  int colorLimit_ = 0;
  uint8_t minCodeSize_ = 0;
  TGIFWriter* writer_ = nullptr;
  uint32_t accumulator_ = 0;
  int bitCount_ = 0;
  bool clearPending_ = false;
  int codeWidth_ = 0;
  int initialCodeWidth_ = 0;
  int codeLimit_ = 0;
  int clearCode_ = 0;
  int endCode_ = 0;
  int firstFreeCode_ = 0;
  const uint8_t* nextPixel_ = nullptr;
  int64_t pixelsLeft_ = 0;
};

}  // namespace tw
