// How large a picture may be before anything is allocated for it. A few bytes of header
// can claim gigapixels; the limit makes such a file fail at once with a clear message
// instead of exhausting memory or time.
#pragma once

#include <cstdint>

namespace tw {

// Pixels one decoded picture may have; 0 means no limit.
inline constexpr uint64_t DefaultPixelLimit = uint64_t{1} << 28;
// Bytes of frame pixels a whole GIF document may hold together; 0 means no limit.
inline constexpr uint64_t DefaultDocumentByteLimit = uint64_t{1} << 30;

uint64_t PixelLimit();
// Changes the picture limit for the whole process (0: none). The document budget follows:
// it never falls below four pictures' worth, and is lifted with the picture limit.
void SetPixelLimit(uint64_t pixels);
uint64_t DocumentByteLimit();

// Throws EInvalidGraphic "Picture too large: W x H pixels (limit N megapixels)" when a
// width x height picture exceeds the limit.
void CheckPixelLimit(uint64_t width, uint64_t height);

}  // namespace tw
