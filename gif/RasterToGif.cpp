// Placeholder until raster-to-GIF lands.
#include "gif/RasterToGif.h"

#include "raster/Errors.h"

namespace tw {
void AssignRasterToImage(TGIFImage&, const TBitmap&) {
  throw EInvalidGraphic("GIF writing is not available yet");
}
void AssignRasterToFrame(TGIFSubImage&, const TBitmap&) {
  throw EInvalidGraphic("GIF writing is not available yet");
}
}  // namespace tw
