// A GIF's first frame compressed as JPEG while the file is still being read: strips
// of MCU rows start on the picture's other threads as soon as the frame's decoding
// has given their rows, so the decoding hides behind the encoding. The bytes are
// those the frame's raster compresses to.
#pragma once

#include <optional>
#include <string>

#include "raster/BigBuffer.h"
#include "raster/JpegCodec.h"

namespace tw {

class TGIFImage;

// Loads path into gif (set up as the caller wants it: scope, warnings) and, when
// frame 0 covers the screen with its rows in order and is large enough to share
// out over threads, compresses it with setup meanwhile. The JPEG file's bytes, or
// nothing when the picture went the usual way: gif is then loaded as
// gif.LoadFromFile(path) loads it. Load failures propagate as they are.
std::optional<TByteBuffer> LoadGifCompressingJpeg(TGIFImage& gif, const std::string& path,
                                                  const jpeg::CompressSetup& setup, int threads);

}  // namespace tw
