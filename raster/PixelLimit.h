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

// Bytes a picture file within the limits can take: four for every byte of frame
// pixels the document limit allows (a GIF code is at most 12 bits, and even a
// clear code before every code stays under three bytes a pixel), and at least
// sixteen for every pixel of the picture limit (a JPEG's worst coded block costs
// about 3.3 bytes a sample). 0 when there is no limit.
uint64_t InputByteLimit();

// Throws EInvalidGraphic "File too large for a picture within the limits: N MiB
// (limit M MiB)" when a file of bytes is larger than limit (0: none).
void CheckInputSize(uint64_t bytes, uint64_t limit = InputByteLimit());

// Throws EInvalidGraphic "Picture too large: W x H pixels (limit N megapixels)" when a
// width x height picture exceeds the limit.
void CheckPixelLimit(uint64_t width, uint64_t height);

}  // namespace tw
