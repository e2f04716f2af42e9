// BMP reading: the file header, every information-header form (12-byte core, 40,
// 52, 56, 64, 108, 124 bytes), colour tables, bit fields, top-down rows and
// run-length data.
#include "raster/BmpReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "raster/BitmapImage.h"
#include "raster/Errors.h"
#include "raster/PixelLimit.h"
#include "raster/RasterMessages.h"
#include "raster/Stream.h"

namespace tw {

namespace {

constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr uint32_t kCompNone = 0, kCompRle8 = 1, kCompRle4 = 2, kCompBitFields = 3;

[[noreturn]] void Invalid() {
  throw EInvalidGraphic(msg::InvalidBitmap);
}

struct TBmpHeader {
  uint32_t Size = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ImageSize = 0;
  uint32_t ColorsUsed = 0;
  TChannelMasks Masks;
  bool HasMasks = false;  // the header itself carries the masks (52 bytes or more)
};

bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case 12:   // core header
    case 40:   // information header
    case 52:   // with colour masks
    case 56:   // with colour and alpha masks
    case 64:   // second-generation core header
    case 108:  // with colour space
    case 124:  // with ICC profile
      return true;
    default:
      return false;
  }
}

TBmpHeader ReadInfoHeader(TByteReader& reader) {
  TBmpHeader h;
  h.Size = reader.ReadU32LE();
  if (h.Size == 12) {
    // The core header's sizes are unsigned 16-bit; the rest reads as zero.
    h.Width = reader.ReadU16LE();
    h.Height = reader.ReadU16LE();
    h.Planes = reader.ReadU16LE();
    h.BitCount = reader.ReadU16LE();
    return h;
  }
  if (!IsKnownHeaderSize(h.Size)) Invalid();
  std::vector<uint8_t> bytes(h.Size - 4);
  reader.ReadExact(bytes);
  const uint8_t* p = bytes.data() - 4;  // offsets below count from the header start
  h.Width = static_cast<int32_t>(GetU32LE(p + 4));
  h.Height = static_cast<int32_t>(GetU32LE(p + 8));
  h.Planes = GetU16LE(p + 12);
  h.BitCount = GetU16LE(p + 14);
  h.Compression = GetU32LE(p + 16);
  h.ImageSize = GetU32LE(p + 20);
  h.ColorsUsed = GetU32LE(p + 32);
  // The 64-byte form keeps other fields where the longer forms keep the masks.
  if (h.Size >= 52 && h.Size != 64) {
    h.Masks = {GetU32LE(p + 40), GetU32LE(p + 44), GetU32LE(p + 48)};
    h.HasMasks = true;
  }
  return h;
}

void Validate(const TBmpHeader& h) {
  if (h.Planes != 1) Invalid();
  if (h.Width < 0 || h.Height == INT32_MIN) Invalid();
  switch (h.BitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      Invalid();
  }
  switch (h.Compression) {
    case kCompNone:
      break;
    case kCompRle8:
    case kCompRle4:
      // Run-length data has one bit count each and is always stored bottom-up.
      if (h.BitCount != (h.Compression == kCompRle8 ? 8 : 4) || h.Height < 0) Invalid();
      break;
    case kCompBitFields:
      // In the 64-byte form this value means a one-dimensional Huffman code.
      if ((h.BitCount != 16 && h.BitCount != 32) || h.Size == 64) Invalid();
      break;
    default:
      Invalid();
  }
}

TRasterFormat FormatOf(const TBmpHeader& h, TChannelMasks& masks) {
  switch (h.BitCount) {
    case 1:
      return TRasterFormat::rf1Bit;
    case 4:
      return TRasterFormat::rf4Bit;
    case 8:
      return TRasterFormat::rf8Bit;
    case 24:
      return TRasterFormat::rf24Bit;
    case 16:
      if (h.Compression == kCompNone) {
        masks = MasksOfFormat(TRasterFormat::rf15Bit);
        return TRasterFormat::rf15Bit;
      }
      return masks == MasksOfFormat(TRasterFormat::rf16Bit) ? TRasterFormat::rf16Bit
                                                            : TRasterFormat::rfCustom;
    default:
      if (h.Compression == kCompNone) {
        masks = MasksOfFormat(TRasterFormat::rf32Bit);
        return TRasterFormat::rf32Bit;
      }
      return TRasterFormat::rfCustom;
  }
}

// The device colour of each palette index; indices past the palette are black.
std::array<uint32_t, 256> DeviceColors(const PaletteRef& palette) {
  std::array<uint32_t, 256> colors{};
  if (!palette) return colors;
  const size_t n = std::min<size_t>(palette->size(), colors.size());
  for (size_t i = 0; i < n; ++i) {
    const TPaletteEntry& e = (*palette)[i];
    colors[i] = uint32_t(e.Blue) | (uint32_t(e.Green) << 8) | (uint32_t(e.Red) << 16);
  }
  return colors;
}

}  // namespace

std::shared_ptr<TBitmapImage> ReadBmp(TStream& stream) {
  TByteReader reader(stream);
  const int64_t start = stream.Position();
  const int64_t end = stream.Size();
  if (end <= start) return nullptr;

  uint8_t fileHeader[14];
  reader.ReadExact(fileHeader);
  if (GetU16LE(fileHeader) != kBmpType) Invalid();
  const uint32_t dataOffset = GetU32LE(fileHeader + 10);

  TBmpHeader h = ReadInfoHeader(reader);
  Validate(h);
  // Before the colour table, the pixel data or the store: a run-length file of a
  // few bytes may claim any size.
  CheckPixelLimit(uint64_t(h.Width),
                  h.Height < 0 ? uint64_t(-int64_t(h.Height)) : uint64_t(h.Height));
  TChannelMasks masks = h.Masks;
  if (h.Compression == kCompBitFields) {
    if (!h.HasMasks) masks = {reader.ReadU32LE(), reader.ReadU32LE(), reader.ReadU32LE()};
    if (!IsUsableMask(masks.Red, h.BitCount) || !IsUsableMask(masks.Green, h.BitCount) ||
        !IsUsableMask(masks.Blue, h.BitCount))
      Invalid();
  }

  // Colour table. A table that would run past the data offset is cut to the
  // entries that end before it (files that store fewer entries than their bit
  // count allows); a gap after it is skipped. An offset of 0, or one outside the
  // data, means the pixels follow the table.
  const int entrySize = h.Size == 12 ? 3 : 4;
  int64_t count = h.ColorsUsed != 0 ? int64_t(h.ColorsUsed)
                  : h.BitCount <= 8 ? int64_t(1) << h.BitCount
                                    : 0;
  const int64_t tablePos = stream.Position();
  // A table whose size the header states must lie in the data; one implied by
  // the bit count is first cut at the offset (small files store fewer entries).
  if (h.ColorsUsed != 0 && count * entrySize > end - tablePos) throw EReadError();
  const int64_t dataPos = start + int64_t(dataOffset);
  const bool offsetUsable = dataOffset != 0 && dataPos >= tablePos && dataPos <= end;
  if (offsetUsable && tablePos + count * entrySize > dataPos)
    count = (dataPos - tablePos) / entrySize;
  if (count * entrySize > end - tablePos) throw EReadError();
  const int64_t keep = std::min<int64_t>(count, h.BitCount <= 8 ? int64_t(1) << h.BitCount : 256);
  std::vector<uint8_t> table(size_t(keep * entrySize));
  reader.ReadExact(table);
  PaletteRef palette;
  if (keep > 0) {
    TLogPalette entries(static_cast<size_t>(keep));
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint8_t* e = table.data() + i * size_t(entrySize);
      entries[i] = {e[2], e[1], e[0], 0};
    }
    palette = MakePalette(std::move(entries));
  }
  stream.Seek(offsetUsable ? dataPos : tablePos + count * entrySize, TSeekOrigin::Beginning);

  const int width = h.Width;
  const int height = h.Height < 0 ? -h.Height : h.Height;
  const int64_t remaining = reader.Remaining();

  if (h.Compression == kCompRle8 || h.Compression == kCompRle4) {
    auto image = MakeImage(width, height, 32, TRasterFormat::rfDevice,
                           MasksOfFormat(TRasterFormat::rfDevice), palette, false,
                           TSizeError::InvalidBitmap);
    const int64_t dataBytes =
        h.ImageSize != 0 ? std::min<int64_t>(h.ImageSize, remaining) : remaining;
    TByteBuffer data(static_cast<size_t>(dataBytes));
    reader.ReadExact(data);
    TMemoryStream rle(std::move(data));
    TByteReader rleReader(rle);
    const std::array<uint32_t, 256> colors = DeviceColors(palette);
    // Pixels the data never sets are index 0. The new store holds whatever its
    // memory held before (a previous picture's pixels, when it is reused).
    if (colors[0] != 0) {
      const TPaletteEntry& first = (*palette)[0];
      FillImage(*image, MakeColor(first.Red, first.Green, first.Blue));
    } else {
      std::fill(image->Pixels.begin(), image->Pixels.end(), uint8_t{0});
    }
    DecodeRle(rleReader, h.BitCount, colors, *image);
    return image;
  }

  const TRasterFormat format = FormatOf(h, masks);
  // The store is exactly the rows' size whatever the image-size field says. The
  // rows must be there, except for the padding of the last one.
  const int64_t total = CheckedStoreBytes(width, height, h.BitCount, TSizeError::InvalidBitmap);
  const int64_t lastRowPadding =
      total == 0 ? 0
                 : CheckedRowBytes(width, h.BitCount, TSizeError::InvalidBitmap) -
                       (int64_t(width) * h.BitCount + 7) / 8;
  if (remaining < total - lastRowPadding) throw EReadError();
  auto image = MakeImage(width, height, h.BitCount, format, masks, palette, h.Height < 0,
                         TSizeError::InvalidBitmap);
  // Straight into the store: from a file stream the rows go from the file system to
  // the raster in one read.
  const auto want = std::min<int64_t>(int64_t(image->Pixels.size()), remaining);
  // A file that shrinks while it is read is as short as its data.
  if (reader.ReadUpTo(std::span<uint8_t>(image->Pixels.data(), size_t(want))) != size_t(want))
    throw EReadError();
  // Only the last row's padding may be missing; it reads as zero.
  if (size_t(want) < image->Pixels.size())
    std::memset(image->Pixels.data() + want, 0, image->Pixels.size() - size_t(want));
  return image;
}

void WriteBmp(const TBitmapImage& image, TStream& stream) {
  const int bitCount = image.BitCount;
  const bool indexed = bitCount <= 8;
  const TChannelMasks plain = bitCount == 16 ? MasksOfFormat(TRasterFormat::rf15Bit)
                                             : MasksOfFormat(TRasterFormat::rf32Bit);
  const bool bitFields = (bitCount == 16 || bitCount == 32) && !(image.Masks == plain);
  size_t colors = 0;
  if (indexed && image.Palette) colors = std::min(image.Palette->size(), size_t(1) << bitCount);
  const size_t headerBytes = 14 + 40 + (bitFields ? 12 : 0) + colors * 4;
  const size_t fileSize = headerBytes + image.Pixels.size();

  std::vector<uint8_t> header(headerBytes);
  uint8_t* p = header.data();
  PutU16LE(p, kBmpType);
  PutU32LE(p + 2, static_cast<uint32_t>(fileSize));
  PutU32LE(p + 10, static_cast<uint32_t>(headerBytes));
  p += 14;
  PutU32LE(p, 40);
  PutU32LE(p + 4, static_cast<uint32_t>(image.Width));
  PutU32LE(p + 8, static_cast<uint32_t>(image.TopDown ? -image.Height : image.Height));
  PutU16LE(p + 12, 1);
  PutU16LE(p + 14, static_cast<uint16_t>(bitCount));
  PutU32LE(p + 16, bitFields ? kCompBitFields : kCompNone);
  PutU32LE(p + 20, static_cast<uint32_t>(image.Pixels.size()));
  PutU32LE(p + 32, static_cast<uint32_t>(colors));
  p += 40;
  if (bitFields) {
    PutU32LE(p, image.Masks.Red);
    PutU32LE(p + 4, image.Masks.Green);
    PutU32LE(p + 8, image.Masks.Blue);
    p += 12;
  }
  for (size_t i = 0; i < colors; ++i, p += 4) {
    const TPaletteEntry& e = (*image.Palette)[i];
    p[0] = e.Blue;
    p[1] = e.Green;
    p[2] = e.Red;
    p[3] = 0;
  }
  stream.WriteBuffer(header.data(), int64_t(header.size()));
  stream.WriteBuffer(image.Pixels.data(), int64_t(image.Pixels.size()));
}

}  // namespace tw
