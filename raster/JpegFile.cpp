// Reading a JPEG file no further than its picture: the bytes up to the end-of-image
// marker, never more than a picture of its size can need.
#include <algorithm>
#include <cerrno>

#include "raster/Errors.h"
#include "raster/FileDescriptor.h"
#include "raster/JpegCodec.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"

namespace tw::jpeg {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;
// The worst coded 8x8 block costs about 3.3 bytes a sample; progressive refinement
// and stuffed bytes stay well inside this.
constexpr uint64_t kBytesPerSample = 16;
// Tables, metadata and other segments beside the coded picture.
constexpr uint64_t kSegmentAllowance = uint64_t{64} << 20;

// Follows the markers of JPEG data as it arrives and finds where the picture ends.
class PictureEnd {
 public:
  // Parses data from where the last call stopped; true once the end is known
  // (End()), or once the data is plainly no JPEG and the library may say so.
  bool Feed(std::span<const uint8_t> data) {
    if (at_ == 0) {
      if (data.size() < 2) return false;
      if (data[0] != 0xFF || data[1] != 0xD8) return true;
      at_ = 2;
    }
    while (at_ < data.size()) {
      if (inScan_) {
        // Coded data: FF 00 is a stuffed byte, FF D0..D7 a restart marker, FF FF
        // fill; any other FF xx ends the scan.
        if (data[at_] != 0xFF) {
          ++at_;
          continue;
        }
        if (at_ + 1 >= data.size()) return false;
        const uint8_t next = data[at_ + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          at_ += 2;
          continue;
        }
        if (next == 0xFF) {
          ++at_;
          continue;
        }
        inScan_ = false;
      }
      // Between segments: bytes before a marker are skipped (the library warns).
      if (data[at_] != 0xFF) {
        ++at_;
        continue;
      }
      size_t p = at_;
      while (p < data.size() && data[p] == 0xFF) ++p;
      if (p >= data.size()) return false;
      const uint8_t code = data[p];
      if (code == 0xD9) {
        end_ = p + 1;
        return true;
      }
      if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
        at_ = p + 1;
        continue;
      }
      if (p + 2 >= data.size()) return false;
      const size_t length = (size_t{data[p + 1]} << 8) | data[p + 2];
      const bool frame =
          code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
      if (frame && samples_ == 0) {
        if (p + 8 >= data.size()) return false;
        const uint64_t height = (uint64_t{data[p + 4]} << 8) | data[p + 5];
        const uint64_t width = (uint64_t{data[p + 6]} << 8) | data[p + 7];
        // A height of 0 comes later (DNL): count the largest.
        samples_ = (height ? height : 0xFFFF) * width * std::max<uint64_t>(data[p + 8], 1);
      }
      at_ = p + 1 + length;
      inScan_ = code == 0xDA;
    }
    return false;
  }
  size_t End() const { return end_; }
  // Bytes a picture of the frame's size can take, before the frame is known too.
  uint64_t Limit() const { return samples_ * kBytesPerSample + kSegmentAllowance; }

 private:
  size_t at_ = 0;
  size_t end_ = 0;
  bool inScan_ = false;
  uint64_t samples_ = 0;
};

}  // namespace

TByteBuffer ReadPicture(const std::string& path) {
  int64_t size = 0;
  TFileDescriptor fd(OpenRegularFile(path, size));
  CheckInputSize(static_cast<uint64_t>(size));
  const auto stated = static_cast<size_t>(size);
  TByteBuffer bytes;
  // Room for a whole ordinary file, and for as much of a larger one as a picture
  // may need before its frame tells its size.
  GuardAllocation(
      [&] { bytes.reserve(std::min<size_t>(stated, kSegmentAllowance + kChunkBytes)); });
  PictureEnd end;
  size_t got = 0;
  while (got < stated) {
    // Never more than one byte past what the picture can need: that byte says the
    // file holds more.
    if (got > end.Limit()) CheckInputSize(stated, end.Limit());
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>({stated - got, kChunkBytes, end.Limit() + 1 - got}));
    if (bytes.size() < got + want) GuardAllocation([&] { bytes.resize(got + want); });
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (end.Feed(std::span<const uint8_t>(bytes.data(), got))) break;
  }
  bytes.resize(end.End() != 0 ? std::min(end.End(), got) : got);
  return bytes;
}

}  // namespace tw::jpeg
