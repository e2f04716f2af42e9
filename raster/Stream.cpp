/*
 * Byte streams over memory and files, with little-endian readers on top. TStream builds Size,
 * exact reads and writes, and copying out of the virtual Read, Write and Seek, throwing when a
 * transfer comes up short. TMemoryStream keeps a growable byte buffer and a position that may sit
 * past its end. TFileStream wraps a stdio file for creating or reading, and TFileReadStream reads
 * through a window refilled with pread. Every read-mode opener goes through OpenRegularFile, which
 * rejects anything but a regular file.
 */
#include "raster/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "raster/Errors.h"
#include "raster/FileDescriptor.h"
#include "raster/RasterMessages.h"

namespace tw {

int64_t TStream::Size() {
  // Relies on Seek returning the new position, and puts the position back afterwards.
  const int64_t here = Position();
  const int64_t end = Seek(0, TSeekOrigin::End);
  Seek(here, TSeekOrigin::Beginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A zero count never calls Read; any short read throws.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

namespace {
// "Stream write error" with the system's reason, when a system call gave one.
[[noreturn]] void ThrowWriteError(int error) {
  EWriteError failure;
  if (error != 0) failure.SetCause(SystemErrorText(error));
  throw failure;
}
}  // namespace

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count == 0) return;
  // Cleared so that a short Write without a failing system call throws a plain "Stream write
  // error" with no stale cause.
  errno = 0;
  if (Write(buffer, count) != count) ThrowWriteError(errno);
}

int64_t TStream::CopyWholeFrom(TStream& source) {
  // Always copies from the start of the source, whatever its position.
  source.SetPosition(0);
  const int64_t size = source.Size();
  // A source without bytes has nothing to copy; count 0 would mean "everything" again.
  return size > 0 ? CopyFrom(source, size) : 0;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) return CopyWholeFrom(source);
  // Copies from the source's current position in chunks of at most 64 KiB: 100000 bytes go as
  // 65536 and then 34464. A small copy gets a buffer only as large as itself.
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

// One block copy: the buffer's allocator would otherwise construct byte by byte.
TMemoryStream::TMemoryStream(std::span<const uint8_t> bytes) : data_(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.data(), bytes.data(), bytes.size());
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Returns 0 at or past the end, which a Seek may reach.
  if (count <= 0 || position_ >= Size()) return 0;
  const int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > Size()) GuardAllocation([&] { GrowBytes(data_, static_cast<size_t>(end)); });
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

// Any position at or past the end is allowed, and only negative results are clamped. Seek(-10,
// Beginning) gives 0.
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
  // Grown bytes read as zeros, as they always have.
  GuardAllocation([&] { data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)), 0); });
  // Shrinking pulls the position back to the new end.
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  data_.clear();
  // Also asks the vector to release its capacity, which a plain clear would keep.
  data_.shrink_to_fit();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  data_ = ReadWholeFile(path);
  position_ = 0;
}

namespace {
EFOpenError NotRegularFile(const std::string& path) {
  return EFOpenError(FormatMessage(msg::NotRegularFile, path));
}
// "Cannot open file" with the system's reason (permission denied, too many open
// files, no such file).
EFOpenError OpenError(const std::string& path, int error) {
  EFOpenError failure = EFOpenError::ForFile(path);
  failure.SetCause(SystemErrorText(error));
  return failure;
}
}  // namespace

int OpenRegularFile(const std::string& path, int64_t& size) {
  // Non-blocking, so that opening a FIFO with no writer returns at once instead of
  // waiting for one.
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0) {
    // Saved before stat, which may overwrite errno.
    const int error = errno;
    // A socket cannot be opened at all; it is still no regular file.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw NotRegularFile(path);
    throw OpenError(path, error);
  }
  // Checks the descriptor actually opened, so the type tested is that of the file read, whatever
  // the path points to later.
  if (::fstat(fd.Get(), &info) != 0) throw OpenError(path, errno);
  if (!S_ISREG(info.st_mode)) throw NotRegularFile(path);
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  // Once the file is known to be regular, blocking mode is restored for later reads.
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw OpenError(path, errno);
  // The returned descriptor and this size belong to the caller.
  size = static_cast<int64_t>(info.st_size);
  return fd.Release();
}

TByteBuffer ReadWholeFile(const std::string& path) {
  int64_t size = 0;
  TFileDescriptor fd(OpenRegularFile(path, size));
  TByteBuffer bytes;
  // Sized from fstat at open. If the file shrinks meanwhile, the buffer is cut to the bytes read
  // below; bytes added after open are not read.
  GuardAllocation([&] { bytes.resize(static_cast<size_t>(size)); });
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      throw EReadError();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t n = source.Size();
  TByteBuffer bytes;
  // Everything is read into a separate buffer first, so a short read throws before data_ changes.
  GuardAllocation([&] { bytes.resize(static_cast<size_t>(n)); });
  source.ReadBuffer(bytes.data(), n);
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) const {
  target.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

TFileStream::TFileStream(const std::string& path, Mode mode) {
  if (mode == Mode::Create) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      EFCreateError error = EFCreateError::ForFile(path);
      error.SetCause(SystemErrorText(errno));
      throw error;
    }
    return;
  }
  TFileDescriptor fd(OpenRegularFile(path, size_));
  // The descriptor is released only once fdopen has succeeded, since from then on the FILE owns it
  // and fclose closes it.
  file_ = ::fdopen(fd.Get(), "rb");
  if (!file_) throw OpenError(path, errno);
  fd.Release();
}

int64_t TFileStream::Size() {
  // Uses the size recorded at open when there is one, otherwise the seek-based count of TStream.
  return size_ >= 0 ? size_ : TStream::Size();
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

void TFileStream::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  // Nulled before anything can throw, so the destructor never closes the file a second time.
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(f) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(f) == 0;
  // Reports the flush failure first; fclose may change errno, which is why flushError was kept.
  if (!flushed || !closed) ThrowWriteError(flushed ? errno : flushError);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (!file_ || count <= 0) return 0;
  // Returns a short count at end of file or on error alike; ReadBuffer turns either into
  // EReadError.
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
  // A seek that fails leaves the position where it was; reading or writing on from
  // there would put bytes in the wrong place.
  if (::fseeko(file_, offset, whence) != 0) {
    EStreamError error(msg::StreamSeek);
    error.SetCause(SystemErrorText(errno));
    throw error;
  }
  return ::ftello(file_);
}

TFileReadStream::TFileReadStream(const std::string& path)
    : fd_(OpenRegularFile(path, size_)), buffer_(kBufferSize) {}

int64_t TFileReadStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // The window covers bytes from bufferStart_ to bufferStart_ + bufferLength_. With a window at
    // 8192, a read at position 10000 copies from buffer offset 1808.
    const int64_t offset = position_ - bufferStart_;
    if (offset >= 0 && offset < static_cast<int64_t>(bufferLength_)) {
      const auto n = std::min<int64_t>(count - done, static_cast<int64_t>(bufferLength_) - offset);
      std::memcpy(out + done, buffer_.data() + offset, static_cast<size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    // pread leaves the descriptor's file offset alone, so position_ alone tracks where reading
    // continues.
    const ssize_t n = ::pread(fd_.Get(), buffer_.data(), buffer_.size(), position_);
    if (n < 0 && errno == EINTR) continue;
    // At end of file, or on an error, the bytes copied so far are returned as a short count.
    if (n <= 0) break;
    bufferStart_ = position_;
    bufferLength_ = static_cast<size_t>(n);
  }
  return done;
}

int64_t TFileReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  // End is measured from the size recorded at open, not the file's current length.
  const int64_t base = origin == TSeekOrigin::Beginning ? 0
                       : origin == TSeekOrigin::Current ? position_
                                                        : size_;
  // Only negative positions are clamped; a position past the end makes later reads return 0.
  position_ = std::max<int64_t>(base + offset, 0);
  return position_;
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
  // Loops because one stream Read may return fewer bytes than asked, and stops at the first 0 or
  // error.
  while (got < out.size()) {
    const int64_t n = stream_.Read(out.data() + got, static_cast<int64_t>(out.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int64_t TByteReader::Remaining() {
  const int64_t left = stream_.Size() - stream_.Position();
  // 0 when the position has passed the end.
  return left > 0 ? left : 0;
}

}  // namespace tw
