#include "cli/PictureHeader.h"

#include <unistd.h>

#include <array>
#include <exception>

#include "conversion/Workers.h"
#include "raster/FileDescriptor.h"
#include "raster/Stream.h"

namespace tw::cli {

namespace {

// Bytes at an offset of the file, all or nothing.
template <size_t N>
bool ReadAt(int fd, uint64_t offset, std::array<uint8_t, N>& bytes) {
  return ::pread(fd, bytes.data(), N, static_cast<off_t>(offset)) == static_cast<ssize_t>(N);
}

uint32_t Le16(const uint8_t* p) {
  return p[0] | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p) {
  return Le16(p) | Le16(p + 2) << 16;
}
uint32_t Be16(const uint8_t* p) {
  return uint32_t(p[0]) << 8 | p[1];
}

std::optional<uint64_t> Product(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  return uint64_t(width) * uint64_t(height);
}

std::optional<uint64_t> BmpPixels(int fd) {
  std::array<uint8_t, 26> h{};
  if (!ReadAt(fd, 0, h) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  if (Le32(&h[14]) == 12) return Product(Le16(&h[18]), Le16(&h[20]));  // the old core header
  const auto height = static_cast<int32_t>(Le32(&h[22]));              // negative: rows top down
  return Product(static_cast<int32_t>(Le32(&h[18])), height < 0 ? -int64_t(height) : height);
}

std::optional<uint64_t> GifPixels(int fd) {
  std::array<uint8_t, 10> h{};
  if (!ReadAt(fd, 0, h) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return std::nullopt;
  return Product(Le16(&h[6]), Le16(&h[8]));  // Logical Screen Descriptor
}

// The frame header (SOFn) after the segments before it; their lengths are skipped
// without reading them (an EXIF block may be 64 KiB).
std::optional<uint64_t> JpegPixels(int fd) {
  std::array<uint8_t, 2> start{};
  if (!ReadAt(fd, 0, start) || start[0] != 0xFF || start[1] != 0xD8) return std::nullopt;
  uint64_t at = 2;
  for (int segments = 0; segments < 512; ++segments) {
    std::array<uint8_t, 9> m{};  // marker, length, precision, height, width
    if (!ReadAt(fd, at, m) || m[0] != 0xFF) return std::nullopt;
    const uint8_t marker = m[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the data
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return Product(Be16(&m[7]), Be16(&m[5]));
    at += 2 + Be16(&m[2]);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> HeaderPixels(int fd, PictureKind kind) {
  switch (kind) {
    case PictureKind::Bmp:
      return BmpPixels(fd);
    case PictureKind::Jpeg:
      return JpegPixels(fd);
    case PictureKind::Gif:
      return GifPixels(fd);
  }
  return std::nullopt;
}

std::vector<uint64_t> EstimatedPixels(const std::vector<WalkedFile>& files, TargetFormat target) {
  std::vector<uint64_t> pixels(files.size(), 0);
  std::vector<size_t> unknown;
  uint64_t knownPixels = 0;
  uint64_t knownBytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const BatchItem& item = files[i].item;
    if (item.failure || item.leaveAlone) continue;
    const ConvertAction action = ActionFor(UpperExtension(item.name), target);
    if (action == ConvertAction::Nothing || action == ConvertAction::Wait) continue;
    std::optional<uint64_t> read;
    try {
      int64_t size = 0;
      const TFileDescriptor fd(OpenRegularFile((item.folder / item.name).string(), size));
      read = HeaderPixels(fd.Get(), *PictureKindOf(item.name));
    } catch (const std::exception&) {
      // Its turn will say what is wrong; here it only counts by its size.
    }
    if (read) {
      pixels[i] = *read;
      knownPixels += *read;
      knownBytes += files[i].bytes;
    } else {
      unknown.push_back(i);
    }
  }
  for (size_t i : unknown)
    pixels[i] = knownBytes > 0
                    ? uint64_t(double(files[i].bytes) * double(knownPixels) / double(knownBytes))
                    : files[i].bytes;
  return pixels;
}

}  // namespace tw::cli
