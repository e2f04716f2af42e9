// Placeholder until the encoder lands; replaced by the real LZW encoder.
#include "gif/LzwEncoder.h"

#include "raster/Errors.h"

namespace tw {
void EncodeLZW(TStream&, uint8_t, int, int, const uint8_t*, int) {
  throw EInvalidGraphic("GIF writing is not available yet");
}
}  // namespace tw
