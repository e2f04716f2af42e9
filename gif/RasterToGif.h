// Building a one-frame GIF document from a raster.
#pragma once

namespace tw {

class TBitmap;
class TGIFImage;
class TGIFSubImage;

// TGIFImage.Assign from a raster: one frame at 0,0, screen grown to it.
void AssignRasterToImage(TGIFImage& image, const TBitmap& source);
// TGIFSubImage.Assign from a raster.
void AssignRasterToFrame(TGIFSubImage& frame, const TBitmap& source);

}  // namespace tw
