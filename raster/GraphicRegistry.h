// The image-class registry: picks the image class for a file by its extension,
// without regard to case, as the picture controls load files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "raster/Graphic.h"

namespace tw {

using GraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// ext without the dot, e.g. "jpg". A later registration of the same extension wins.
void RegisterFileFormat(std::string_view ext, std::string_view description, GraphicFactory factory);
void UnregisterFileFormat(std::string_view ext);
// A new, empty object for the extension of path; an unknown extension or the empty
// path fails with EInvalidGraphic "Unknown picture file extension (.%s)".
std::unique_ptr<TGraphic> CreateGraphicForFile(const std::string& path);
// A new, empty object for the extension (no dot), or none.
std::unique_ptr<TGraphic> CreateGraphicForExtension(std::string_view ext);

// Registers the raster ("bmp") and JPEG ("jpg", "jpeg") classes.
void RegisterRasterFormats();

}  // namespace tw
