// Byte streams: an abstract stream, an in-memory stream and a file stream, plus the
// one bounds-checked reader every parser of file input goes through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "raster/BigBuffer.h"
#include "raster/FileDescriptor.h"

namespace tw {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (short at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
  virtual int64_t Size();

  // Exactly count bytes or EReadError "Stream read error".
  void ReadBuffer(void* buffer, int64_t count);
  // Exactly count bytes or EWriteError "Stream write error".
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source; with count 0, CopyWholeFrom.
  int64_t CopyFrom(TStream& source, int64_t count);
  // Copies the whole of source from its start, whatever its position.
  int64_t CopyWholeFrom(TStream& source);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TByteBuffer bytes) : data_(std::move(bytes)) {}
  explicit TMemoryStream(std::span<const uint8_t> bytes);
  explicit TMemoryStream(const std::vector<uint8_t>& bytes)
      : TMemoryStream(std::span<const uint8_t>(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void SetSize(int64_t size);
  void Clear();
  const uint8_t* Memory() const { return data_.data(); }
  uint8_t* Memory() { return data_.data(); }
  std::span<const uint8_t> Bytes() const { return data_; }
  // A copy of the bytes, for callers that keep or compare them.
  std::vector<uint8_t> CopyBytes() const { return {data_.begin(), data_.end()}; }
  // Reads the whole file into the stream (see ReadWholeFile).
  void LoadFromFile(const std::string& path);
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target) const;

 private:
  TByteBuffer data_;
  int64_t position_ = 0;
};

// Opens path for reading without blocking on it, and only when it is a regular file:
// a FIFO, device, socket or directory (or a link to one) would block, never end or
// not be a picture at all. EFOpenError "Cannot open file %s" when it cannot be
// opened, "Not a regular file: %s" when it is something else. Returns the
// descriptor (in blocking mode again) and the size the file system states.
int OpenRegularFile(const std::string& path, int64_t& size);

// The whole file, read in one go with the size the file system states (a file that
// shrinks meanwhile gives what is there; one that grows, its first size).
TByteBuffer ReadWholeFile(const std::string& path);

class TFileStream : public TStream {
 public:
  enum class Mode { OpenRead, Create };
  // OpenRead opens regular files only (OpenRegularFile) and fails with EFOpenError;
  // Create (truncate or make) fails with EFCreateError.
  TFileStream(const std::string& path, Mode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Flushes and closes; a failure to flush raises EWriteError.
  void Close();
  int64_t Size() override;

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = -1;  // read mode: the size stated at open
};

// A regular file read on demand through a buffer of its own, for readers that take
// a file in small pieces and ask for their position often: only what they read
// costs memory, and neither a position nor a seek within the buffer costs a system
// call. Opens as OpenRegularFile; Size() is the size stated at open.
class TFileReadStream final : public TStream {
 public:
  explicit TFileReadStream(const std::string& path);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }

 private:
  static constexpr size_t kBufferSize = size_t{1} << 16;
  int64_t size_ = 0;  // set by the descriptor's opening, so declared before it
  TFileDescriptor fd_;
  int64_t position_ = 0;
  int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t bufferLength_ = 0;
  std::vector<uint8_t> buffer_;
};

// The single bounds-checked reader over a stream. ReadExact fails with
// EReadError "Stream read error"; ReadUpTo returns what it got, for lenient paths.
class TByteReader {
 public:
  explicit TByteReader(TStream& stream) : stream_(stream) {}
  uint8_t ReadByte();
  uint16_t ReadU16LE();
  uint32_t ReadU32LE();
  int32_t ReadI32LE() { return static_cast<int32_t>(ReadU32LE()); }
  void ReadExact(std::span<uint8_t> out);
  size_t ReadUpTo(std::span<uint8_t> out);
  // Bytes left from the position to the end of the stream (0 when past it).
  int64_t Remaining();
  TStream& Stream() { return stream_; }

 private:
  TStream& stream_;
};

// Little-endian helpers for building byte blocks.
inline void PutU16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32LE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace tw
