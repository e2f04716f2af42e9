// Pictures that say how they are turned: the EXIF orientation of a JPEG file, and
// turning a raster upright by it.
#pragma once

#include <cstdint>
#include <span>

namespace tw {

class TBitmap;

// The orientation tag (0x0112) of the first EXIF block of a JPEG file: 1 to 8, as
// the TIFF tag counts them (1 upright, 3 turned half round, 6 and 8 turned a
// quarter, 2, 4, 5 and 7 mirrored). 1 when the file has no such tag, or when the
// block is damaged: a picture whose orientation cannot be read is shown as stored.
int ExifOrientation(std::span<const uint8_t> jpeg);

// Turns raster upright for a picture stored with the given orientation: a new
// image with the same format and palette (width and height swapped for 5 to 8).
// Orientation 1, or a value outside 1 to 8, leaves the raster as it is. Rasters of
// fewer than 8 bits per pixel are widened to 24 first.
void OrientUpright(TBitmap& raster, int orientation);

}  // namespace tw
