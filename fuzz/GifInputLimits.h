// Keeps the GIF fuzz targets on pictures of sane size: inputs whose screen or
// image descriptors ask for more than kMaxGifPixels pixels are skipped before
// loading, so the fuzzer does not run out of memory on sizes the reader itself
// accepts (a frame may hold up to 2 GB, and all frames stay in memory).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gif/GifFrameReader.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw::fuzz {

inline constexpr int64_t kMaxGifPixels = int64_t{4} << 20;

inline bool GifTooBig(const uint8_t* data, size_t size) {
  // The screen as the reader takes it, wherever the reader finds the signature.
  TMemoryStream stream(std::span<const uint8_t>(data, size));
  TGIFScreenDescriptor header;
  try {
    header = TGifReader(stream, nullptr).ReadScreen().Descriptor;
  } catch (const Exception&) {
    // Such a file fails at once.
    return false;
  }
  const int64_t screen = int64_t(header.Width) * header.Height;
  if (screen > kMaxGifPixels) return true;
  // An image descriptor starts with 0x2C, or, after a stray byte where an
  // extension was expected, right after the 0x00 that ended the extension. Every
  // such place after the header counts (cheap, and errs on the safe side); a
  // frame of zero width or height takes the screen's size.
  int64_t total = 0;
  for (size_t i = std::max<size_t>(size_t(stream.Position()), 1); i + 9 <= size; ++i) {
    if (data[i] != 0x2C && data[i - 1] != 0x00) continue;
    const int64_t pixels = int64_t(GetU16LE(data + i + 5)) * GetU16LE(data + i + 7);
    total += pixels == 0 ? screen : pixels;
    if (total > kMaxGifPixels) return true;
  }
  return false;
}

}  // namespace tw::fuzz
