// The sub-block writer the LZW encoder feeds one byte at a time.
#pragma once

#include <array>
#include <cstdint>

#include "raster/Stream.h"

namespace tw {

// A stream wrapper that refuses the ordinary stream operations: it exists only to
// be fed by the encoder, so reading, writing or seeking it is a programming error.
class TGIFStream : public TStream {
 public:
  explicit TGIFStream(TStream& target) : target_(target) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 protected:
  TStream& target_;
  // Byte 0 is reserved for the sub-block's length byte; 1..255 hold data.
  std::array<uint8_t, 256> buffer_{};
  int fill_ = 1;
};

// Packs bytes into data sub-blocks of at most 255 bytes (GIF89a "Data Sub-blocks").
// The caller flushes before destroying it; a writer dropped while unwinding an
// error discards its partial block instead of throwing from a destructor.
class TGIFWriter final : public TGIFStream {
 public:
  using TGIFStream::TGIFStream;

  // Writing through the stream interface is byte by byte PutByte.
  int64_t Write(const void* buffer, int64_t count) override;

  void PutByte(uint8_t value) {
    pending_ = true;
    buffer_[fill_++] = value;
    if (fill_ == 256) Flush();
  }
  // Emits the buffered bytes as one sub-block; never an empty one.
  void Flush();
  bool Pending() const { return pending_; }

 private:
  bool pending_ = false;
};

}  // namespace tw
