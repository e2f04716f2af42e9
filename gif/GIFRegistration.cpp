/*
 * Registers TGIFImage as the "gif" file format and turns on auto-dither for displays of 8 or fewer
 * bits per pixel.
 */
#include "gif/GIFRegistration.h"

#include <memory>

#include "gif/GIFImage.h"
#include "raster/Display.h"
#include "raster/GraphicRegistry.h"

namespace tw {

void RegisterGIFFormat() {
  RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
  SetAutoDither(DisplayBitsPerPixel() <= 8);
}

}  // namespace tw
