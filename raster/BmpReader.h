// Reading and writing BMP files into and from the raster's pixel store.
#pragma once

#include <array>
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

// Decodes run-length data (bitCount 8: RLE8, 4: RLE4) straight into a 32-bit
// device store, each index as its colour from colors, the bottom row first. Runs
// and deltas are clipped at the row and raster ends; pixels the data never sets
// keep their value.
void DecodeRle(TByteReader& reader, int bitCount, const std::array<uint32_t, 256>& colors,
               TBitmapImage& image);

}  // namespace tw
