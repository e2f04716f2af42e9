#include "gif/LzwEncoder.h"

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/GifWriterStream.h"
#include "gif/HashTable.h"

namespace tw {

namespace {

// GIF LZW: a clear code first and whenever the code table is full; codes grow
// from minimum code size + 1 bits up to 12.
class TLZWEncoder final : public TGIFEncoder {
 protected:
  void EncodePixels() override;

 private:
  // Once per code, inline in the encoding loop.
  [[gnu::always_inline]] inline void EmitCode(int code);
  void EmitClear();

  int currentCode_ = 0;
  int nextCode_ = 0;
  THashTable& table_ = THashTable::ForThisThread();
};

// The highest code ever assigned. The table is cleared one code early, so 4095 is
// never used and a decoder's table never fills to its last entry.
constexpr int kLastCode = 4094;
constexpr int kMaxCodeWidth = 12;

}  // namespace

void TGIFEncoder::Encode(TStream& stream, uint8_t bitsPerPixel, int width, int height,
                         const uint8_t* pixels, int colorLimit) {
  // Only frames with pixels are encoded; the writer never asks for anything else.
  if (pixels == nullptr || width <= 0 || height <= 0) RaiseGIFError(gifmsg::ImageEmpty);
  // Pixels are bytes, so 8 bits is the widest alphabet; a wider code size would
  // push the clear code past the 12-bit code space.
  if (bitsPerPixel > 8) RaiseGIFError(gifmsg::EncoderCodeSize);

  colorLimit_ = colorLimit;
  minCodeSize_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;
  // Checked writes: a lost byte here would corrupt the file without a word.
  stream.WriteBuffer(&minCodeSize_, 1);

  initialCodeWidth_ = codeWidth_ = minCodeSize_ + 1;
  codeLimit_ = (1 << initialCodeWidth_) - 1;
  clearCode_ = 1 << minCodeSize_;
  endCode_ = clearCode_ + 1;
  firstFreeCode_ = clearCode_ + 2;
  accumulator_ = 0;
  bitCount_ = 0;
  pixelsLeft_ = int64_t{width} * height;
  nextPixel_ = pixels;

  // On failure the partial sub-block is dropped; what was written stays.
  TGIFWriter writer(stream);
  writer_ = &writer;
  EncodePixels();
  PackCode(endCode_);
  // The last partial byte.
  if (bitCount_ > 0) writer.PutByte(static_cast<uint8_t>(accumulator_));
  if (writer.Pending()) writer.Flush();
  writer_ = nullptr;

  const uint8_t terminator = 0;
  stream.WriteBuffer(&terminator, 1);
}

uint8_t TGIFEncoder::TakePixel() {
  const uint8_t index = *nextPixel_++;
  if (index >= colorLimit_) RaiseGIFError(gifmsg::ColorNotInTable);
  return index;
}

namespace {

void TLZWEncoder::EmitCode(int code) {
  PackCode(code);
  if (nextCode_ > codeLimit_ || clearPending_) {
    if (clearPending_) {
      codeWidth_ = initialCodeWidth_;
      codeLimit_ = (1 << initialCodeWidth_) - 1;
      clearPending_ = false;
    } else {
      ++codeWidth_;
      // At 12 bits the limit is out of reach: the table is cleared at 4094.
      codeLimit_ = codeWidth_ == kMaxCodeWidth ? 4096 : (1 << codeWidth_) - 1;
    }
  }
}

void TLZWEncoder::EmitClear() {
  clearPending_ = true;
  EmitCode(clearCode_);
  table_.Reset();
  nextCode_ = firstFreeCode_;
}

void TLZWEncoder::EncodePixels() {
  EmitClear();
  currentCode_ = TakePixel();
  while (NextPixel()) {
    const uint8_t pixel = TakePixel();
    const uint32_t key = (static_cast<uint32_t>(currentCode_) << 8) | pixel;
    const int code = table_.Find(key);
    if (code >= 0) {
      currentCode_ = code;
      continue;
    }
    EmitCode(currentCode_);
    currentCode_ = pixel;
    if (nextCode_ > kLastCode) {
      EmitClear();
    } else {
      table_.Store(key, nextCode_);
      ++nextCode_;
    }
  }
  EmitCode(currentCode_);
}

}  // namespace

void EncodeLZW(TStream& stream, uint8_t bitsPerPixel, int width, int height, const uint8_t* pixels,
               int colorLimit) {
  TLZWEncoder encoder;
  encoder.Encode(stream, bitsPerPixel, width, height, pixels, colorLimit);
}

}  // namespace tw
