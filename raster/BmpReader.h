// Reading and writing BMP files into and from the raster's pixel store.
#pragma once

#include <cstdint>
#include <memory>

namespace tw {

class TStream;
class TByteReader;
struct TBitmapImage;

// Reads one BMP file from the stream's position. An empty stream gives none.
// Bad headers raise EInvalidGraphic "Bitmap image is not valid"; a colour table
// or pixel rows running past the data raise EReadError "Stream read error".
std::shared_ptr<TBitmapImage> ReadBmp(TStream& stream);

// Writes the image as an uncompressed BMP (bit fields for 16- and 32-bit layouts
// with other than the default masks).
void WriteBmp(const TBitmapImage& image, TStream& stream);

// Decodes run-length data (bitCount 8: RLE8, 4: RLE4) into one index byte per
// pixel, width * height of them, the bottom row first. Runs and deltas are clipped
// at the row and raster ends; pixels the data never sets keep their value.
void DecodeRle(TByteReader& reader, int bitCount, int width, int height, uint8_t* indices);

}  // namespace tw
