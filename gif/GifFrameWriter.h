// Writing a GIF file from plain values: the header, each frame's blocks, the
// trailer. Needs no document; the document saves through it.
//
// Invariants:
// - Every write is checked, the fixed-size blocks included: a short write fails
//   with "Stream write error" instead of leaving a truncated file that looks
//   saved. What was written before a failure stays written; the caller decides
//   what becomes of the output.
// - The writer writes the descriptors' packed fields as given; the caller makes
//   them match the tables it passes (the document does so from its tables).
// - A colour table is written padded with black to a power of two of at least 2
//   entries, as its size field says.
// - Pixels are written in natural row order; every index must be below the
//   colour limit given.
#pragma once

#include <cstdint>
#include <span>

#include "gif/GifFrame.h"

namespace tw {

class TStream;

// One frame as the writer takes it: views of the parts, so that nothing large
// is copied for a save.
struct TGifFrameView {
  std::span<const TGifExtensionValue> Extensions;
  TGIFImageDescriptor Descriptor{};
  std::span<const TGIFColor> LocalColors;
  // Descriptor.Width x Descriptor.Height indices; empty: the frame is written as
  // its extensions only.
  std::span<const uint8_t> Pixels;
};

// Signature with version 1 ("87a") or 2 ("89a"), the descriptor, and the global
// table when the descriptor's packed fields announce one.
void WriteScreen(TStream& stream, const TGIFScreenDescriptor& descriptor,
                 std::span<const TGIFColor> globalColors, int version);
// The entries, then black ones up to 2^BitsForColors(entries).
void WriteColorTable(TStream& stream, std::span<const TGIFColor> colors);
// The frame's extension blocks; then, when it has pixels, its descriptor, local
// table and image data. Codes are bitsPerPixel wide at least and indices stay
// below colorLimit.
void WriteFrame(TStream& stream, const TGifFrameView& frame, int bitsPerPixel, int colorLimit);
void WriteTrailer(TStream& stream);

}  // namespace tw
