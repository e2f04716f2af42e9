/*
 * TGIFStream's read, write and seek each throw. TGIFWriter turns Write into PutByte for each byte,
 * and Flush sends the buffer to the target as one data sub-block, with its length in byte 0.
 */
#include "gif/GifWriterStream.h"

#include "gif/GIFMessages.h"
#include "raster/Errors.h"

namespace tw {

namespace {
[[noreturn]] void InvalidOperation() {
  throw Exception(gifmsg::InvalidStreamOperation);
}
}  // namespace

int64_t TGIFStream::Read(void*, int64_t) {
  InvalidOperation();
}
int64_t TGIFStream::Write(const void*, int64_t) {
  InvalidOperation();
}
int64_t TGIFStream::Seek(int64_t, TSeekOrigin) {
  InvalidOperation();
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  for (int64_t i = 0; i < count; ++i) PutByte(bytes[i]);
  return count;
}

void TGIFWriter::Flush() {
  // An empty sub-block would read as the block terminator.
  if (fill_ > 1) {
    // A full buffer, fill_ 256, gives the length byte 255.
    buffer_[0] = static_cast<uint8_t>(fill_ - 1);
    target_.WriteBuffer(buffer_.data(), fill_);
  }
  // Back to empty, with byte 0 kept for the next length.
  fill_ = 1;
  pending_ = false;
}

}  // namespace tw
