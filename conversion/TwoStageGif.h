// Large pictures to GIF on two threads: one decodes rows and maps them to colour
// indices, the other compresses them and writes the file, with a few bands of
// rows between them instead of whole rasters. The bytes are those of the serial
// conversion through a raster and a GIF document.
#pragma once

#include <cstdint>

#include "conversion/AtomicSave.h"

namespace tw {

class TBitmap;
class TJPEGImage;

// Whether a picture of this size is worth two threads when it may use threads
// threads: below a few hundred thousand pixels the threads cost more than they save.
bool GifTwoStagesPay(int width, int height, int threads);

// Decodes the loaded JPEG's rows while their indices are compressed into target,
// saved atomically (replacing an existing target only when replace is true). Returns the pixel
// count, or 0 when the picture cannot go this way (then nothing was decoded or written). Warnings
// reach the image's handler on this thread, after the decoding, in the order the decoder gave them.
uint64_t JpegToGifInTwoStages(TJPEGImage& jpeg, const OutputFile& target, bool replace);

// The same for a decoded raster of any format. False when it cannot go this way.
bool RasterToGifInTwoStages(const TBitmap& raster, const OutputFile& target, bool replace);

}  // namespace tw
