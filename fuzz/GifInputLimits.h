// Keeps the GIF fuzz targets on pictures of sane size: inputs whose screen or
// frames ask for more than kMaxGifPixels pixels are skipped before loading, so
// the fuzzer does not run out of memory or time on sizes the reader itself
// accepts (a frame may hold up to 2 GB, all frames stay in memory, and a
// round trip encodes them again).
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
  // The screen and frames exactly as the reader takes them (a frame of zero
  // width or height takes the screen's size; a descriptor may follow a stray
  // byte anywhere), read without keeping any pixels.
  TMemoryStream stream(std::span<const uint8_t>(data, size));
  TGifReader reader(stream, nullptr, {.NoPixels = true});
  int64_t total = 0;
  try {
    const TGIFScreenDescriptor screen = reader.ReadScreen().Descriptor;
    if (int64_t(screen.Width) * screen.Height > kMaxGifPixels) return true;
    while (auto frame = reader.NextFrame()) {
      total += int64_t(frame->Descriptor.Width) * frame->Descriptor.Height;
      if (total > kMaxGifPixels) return true;
    }
  } catch (const Exception&) {
    // The load fails here too, but a frame that fails in its data has had its
    // pixels allocated first: every place after the header where a descriptor
    // could start counts as well (cheap, and errs on the safe side).
    for (size_t i = 13; i + 9 <= size; ++i) {
      if (data[i] != 0x2C && data[i - 1] != 0x00) continue;
      total += int64_t(GetU16LE(data + i + 5)) * GetU16LE(data + i + 7);
      if (total > kMaxGifPixels) return true;
    }
  }
  return total > kMaxGifPixels;
}

}  // namespace tw::fuzz
