#include "raster/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "raster/Errors.h"

namespace tw {

int64_t TStream::Size() {
  const int64_t here = Position();
  const int64_t end = Seek(0, TSeekOrigin::End);
  Seek(here, TSeekOrigin::Beginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

namespace {
// "Stream write error" with the system's reason, when a system call gave one.
[[noreturn]] void ThrowWriteError(int error) {
  EWriteError failure;
  if (error != 0) failure.SetCause(std::strerror(error));
  throw failure;
}
}  // namespace

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count == 0) return;
  errno = 0;
  if (Write(buffer, count) != count) ThrowWriteError(errno);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > Size()) GuardAllocation([&] { data_.resize(static_cast<size_t>(end)); });
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::Beginning:
      position_ = offset;
      break;
    case TSeekOrigin::Current:
      position_ += offset;
      break;
    case TSeekOrigin::End:
      position_ = Size() + offset;
      break;
  }
  if (position_ < 0) position_ = 0;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  GuardAllocation([&] { data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0))); });
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw EFOpenError::ForFile(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(f, &std::fclose);
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    GuardAllocation([&] { bytes.insert(bytes.end(), chunk, chunk + n); });
  }
  if (std::ferror(f)) throw EReadError();
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t n = source.Size();
  std::vector<uint8_t> bytes;
  GuardAllocation([&] { bytes.resize(static_cast<size_t>(n)); });
  source.ReadBuffer(bytes.data(), n);
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

TFileStream::TFileStream(const std::string& path, Mode mode) {
  file_ = std::fopen(path.c_str(), mode == Mode::OpenRead ? "rb" : "wb");
  if (!file_) {
    if (mode == Mode::OpenRead) throw EFOpenError::ForFile(path);
    throw EFCreateError::ForFile(path);
  }
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

void TFileStream::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(f) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) ThrowWriteError(flushed ? errno : flushError);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  return static_cast<int64_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  return static_cast<int64_t>(std::fwrite(buffer, 1, static_cast<size_t>(count), file_));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!file_) return 0;
  const int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                     : origin == TSeekOrigin::Current ? SEEK_CUR
                                                      : SEEK_END;
  ::fseeko(file_, offset, whence);
  return ::ftello(file_);
}

uint8_t TByteReader::ReadByte() {
  uint8_t b;
  if (stream_.Read(&b, 1) != 1) throw EReadError();
  return b;
}

uint16_t TByteReader::ReadU16LE() {
  uint8_t b[2];
  ReadExact(b);
  return GetU16LE(b);
}

uint32_t TByteReader::ReadU32LE() {
  uint8_t b[4];
  ReadExact(b);
  return GetU32LE(b);
}

void TByteReader::ReadExact(std::span<uint8_t> out) {
  if (ReadUpTo(out) != out.size()) throw EReadError();
}

size_t TByteReader::ReadUpTo(std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    const int64_t n = stream_.Read(out.data() + got, static_cast<int64_t>(out.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int64_t TByteReader::Remaining() {
  const int64_t left = stream_.Size() - stream_.Position();
  return left > 0 ? left : 0;
}

}  // namespace tw
