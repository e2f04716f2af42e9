// A baseline JPEG compressed in strips of whole MCU rows on several threads, joined
// into exactly the bytes one compressor writes for the whole picture, without
// restart markers.
//
// Every step before the entropy coder works within an MCU row (colour conversion,
// box downsampling without smoothing, the DCT, quantisation; the bottom edge is
// padded from the picture's last rows either way), so a strip's coefficients are
// the whole picture's. The entropy coder carries one thing across MCU rows: each
// component's DC prediction. A strip compressed with the MCU row before it in
// front starts its own rows from the right predictions, so their bits are the
// whole picture's bits. The scan walker finds where that extra row ends. Where the
// strip's data ends before its padding is found without walking the strip: the
// next strip's extra row is this strip's last row, and the AC bits of its last
// block, which do not depend on any prediction, sit right before the padding
// (the last strip gets its last row compressed alone for this). The join then
// lays the strips' bits end to end, stuffing each 0xFF again, and pads once at
// the end, behind the first strip's headers with the frame height of the whole
// picture.
#pragma once

#include <optional>

#include "raster/BigBuffer.h"
#include "raster/JpegCodec.h"

namespace tw {
class TBitmap;
}

namespace tw::jpeg {

// How many strips a picture is worth splitting into for threads threads: 1 (no
// split) for progressive output, small pictures, and pictures beyond the format's
// size limit, whose failure the whole compressor reports.
int StripsWorthSplitting(int width, int height, const CompressSetup& setup, int threads);

// The picture compressed in strips (at most one per MCU row) on up to threads
// threads: the same bytes as CompressRows over the whole picture. Nothing when the
// setup cannot be split (progressive, restart markers, smoothing, pictures beyond
// the format's limit) or a strip's data is not as the join relies on. The
// library's failures propagate.
std::optional<TByteBuffer> EncodeInStrips(const TBitmap& raster, const CompressSetup& setup,
                                          int strips, int threads);

}  // namespace tw::jpeg
