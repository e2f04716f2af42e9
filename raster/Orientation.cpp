#include "raster/Orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/Bitmap.h"

namespace tw {

namespace {

// Bounds-checked reads at an offset of a byte span; a read past the end yields
// nothing, so a damaged block ends the search instead of reading past it.
class ByteView {
 public:
  ByteView(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
  bool Has(size_t at, size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  uint32_t U16(size_t at) const {
    const uint8_t* p = bytes_.data() + at;
    return big_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t at) const {
    return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
  }

 private:
  std::span<const uint8_t> bytes_;
  bool big_;
};

// The orientation in a TIFF structure (the body of an EXIF block): the tag of the
// first image file directory.
int TiffOrientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  const ByteView view(tiff, big);
  if (view.U16(2) != 42) return 1;
  const size_t directory = view.U32(4);
  if (!view.Has(directory, 2)) return 1;
  const size_t entries = view.U16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    if (!view.Has(entry, 12)) return 1;
    if (view.U16(entry) != 0x0112) continue;
    // A SHORT, one value, stored in the first two bytes of the value field.
    if (view.U16(entry + 2) != 3 || view.U32(entry + 4) != 1) return 1;
    const uint32_t value = view.U16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int ExifOrientation(std::span<const uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 1;
  const ByteView view(jpeg, true);
  size_t at = 2;
  // The marker segments before the image data; EXIF sits among the first of them.
  while (view.Has(at, 4)) {
    if (jpeg[at] != 0xFF) return 1;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // start of scan, end of image
    const size_t length = view.U16(at + 2);
    if (length < 2 || !view.Has(at + 2, length)) return 1;
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && length >= 2 + sizeof kExif &&
        std::memcmp(jpeg.data() + at + 4, kExif, sizeof kExif) == 0) {
      return TiffOrientation(jpeg.subspan(at + 4 + sizeof kExif, length - 2 - sizeof kExif));
    }
    at += 2 + length;
  }
  return 1;
}

namespace {

// Where output pixel (x, y) comes from: source column = cx + xx * x + xy * y, source
// row = cy + yx * x + yy * y.
struct SourceMap {
  int cx, xx, xy, cy, yx, yy;
};

SourceMap MapFor(int orientation, int width, int height) {
  const int w = width - 1, h = height - 1;
  switch (orientation) {
    case 2:
      return {w, -1, 0, 0, 0, 1};  // mirrored left to right
    case 3:
      return {w, -1, 0, h, 0, -1};  // turned half round
    case 4:
      return {0, 1, 0, h, 0, -1};  // mirrored top to bottom
    case 5:
      return {0, 0, 1, 0, 1, 0};  // mirrored along the main diagonal
    case 6:
      return {0, 0, 1, h, -1, 0};  // stored a quarter turn anticlockwise
    case 7:
      return {w, 0, -1, h, -1, 0};  // mirrored along the other diagonal
    case 8:
      return {w, 0, -1, 0, 1, 0};  // stored a quarter turn clockwise
    default:
      return {0, 1, 0, 0, 0, 1};
  }
}

// Copies in square tiles, so that a quarter turn reads each source row a tile's
// width at a time instead of one pixel per row.
template <int Bytes>
void Remap(const std::vector<const uint8_t*>& source, const SourceMap& m, TBitmap& out) {
  constexpr int kTile = 64;
  const int width = out.Width(), height = out.Height();
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        uint8_t* row = out.ScanLine(y);
        for (int x = x0; x < x1; ++x) {
          const int sx = m.cx + m.xx * x + m.xy * y;
          const int sy = m.cy + m.yx * x + m.yy * y;
          std::memcpy(row + size_t(x) * Bytes, source[size_t(sy)] + size_t(sx) * Bytes, Bytes);
        }
      }
    }
  }
}

}  // namespace

void OrientUpright(TBitmap& raster, int orientation) {
  if (orientation < 2 || orientation > 8 || raster.Empty()) return;
  if (raster.BitsPerPixel() < 8) raster.SetPixelFormat(TRasterFormat::rf24Bit);
  const int width = raster.Width(), height = raster.Height();
  const bool swap = orientation >= 5;
  const TRasterFormat format = raster.PixelFormat();

  TBitmap out;
  out.SetPixelFormat(format);
  if (format == TRasterFormat::rf8Bit) out.SetPalette(raster.Palette());
  out.SetSizeForOverwrite(swap ? height : width, swap ? width : height);
  std::vector<const uint8_t*> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) rows[size_t(y)] = raster.ConstScanLine(y);
  const SourceMap map = MapFor(orientation, width, height);
  switch (raster.BitsPerPixel()) {
    case 8:
      Remap<1>(rows, map, out);
      break;
    case 15:
    case 16:
      Remap<2>(rows, map, out);
      break;
    case 24:
      Remap<3>(rows, map, out);
      break;
    default:
      Remap<4>(rows, map, out);
      break;
  }
  raster.Assign(&out);
}

}  // namespace tw
