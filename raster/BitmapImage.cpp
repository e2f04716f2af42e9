/*
 * Works out and checks the byte sizes of pixel stores, then makes and fills them. Row and store
 * sizes are computed in 64 bits with overflow checks, and a size that does not fit raises the
 * exception the caller chose. MakeImage allocates a store without filling it, zeroing only the
 * bytes after each row's pixels. FillImageRows encodes one row of the colour and copies it into
 * every other row.
 */
#include "raster/BitmapImage.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "raster/Errors.h"
#include "raster/RasterMessages.h"

namespace tw {

bool AlignedRowBytesChecked(int64_t pixels, int bitsPerPixel, int alignment, int64_t& bytes) {
  int64_t bits = 0;
  if (pixels < 0 || bitsPerPixel < 0 || alignment <= 0 ||
      __builtin_mul_overflow(pixels, int64_t(bitsPerPixel), &bits) ||
      __builtin_add_overflow(bits, int64_t(alignment - 1), &bits))
    return false;
  // For 10 pixels at 24 bits with alignment 32: 240 bits plus 31 gives 271, which rounds down to
  // 256 bits, so the row is 32 bytes.
  bytes = bits / alignment * alignment / 8;
  return true;
}

namespace {
[[noreturn]] void RefuseSize(TSizeError onError) {
  if (onError == TSizeError::InvalidBitmap) throw EInvalidGraphic(msg::InvalidBitmap);
  throw EOutOfMemory();
}
}  // namespace

int64_t CheckedRowBytes(int64_t width, int bitCount, TSizeError onError) {
  int64_t bytes = 0;
  if (!AlignedRowBytesChecked(width, bitCount, 32, bytes)) RefuseSize(onError);
  return bytes;
}

int64_t CheckedStoreBytes(int width, int height, int bitCount, TSizeError onError) {
  if (width < 0 || height < 0) RefuseSize(onError);
  const int64_t rowBytes = CheckedRowBytes(width, bitCount, onError);
  int64_t total = 0;
  // The store is refused if it is over 2^31 - 1 bytes, even when it fits 64 bits.
  if (__builtin_mul_overflow(rowBytes, int64_t(height), &total) || total > INT32_MAX)
    RefuseSize(onError);
  return total;
}

std::shared_ptr<TBitmapImage> MakeImage(int width, int height, int bitCount, TRasterFormat format,
                                        const TChannelMasks& masks, PaletteRef palette,
                                        bool topDown, TSizeError onError) {
  const int64_t total = CheckedStoreBytes(width, height, bitCount, onError);
  const int64_t rowBytes = CheckedRowBytes(width, bitCount, onError);
  return GuardAllocation([&] {
    auto image = std::make_shared<TBitmapImage>();
    image->Width = width;
    image->Height = height;
    image->TopDown = topDown;
    image->BitCount = bitCount;
    image->Format = format;
    image->Masks = masks;
    image->Palette = std::move(palette);
    image->RowBytes = rowBytes;
    image->Pixels.resize(static_cast<size_t>(total));
    // From the byte holding the first bit after the last pixel to the row's end.
    const auto used = static_cast<size_t>(int64_t(width) * bitCount / 8);
    if (used < size_t(rowBytes)) {
      for (int y = 0; y < height; ++y)
        std::memset(image->Row(y) + used, 0, size_t(rowBytes) - used);
    }
    return image;
  });
}

void FillImage(TBitmapImage& image, TColor color) {
  FillImageRows(image, color, 0, image.Height);
}

void FillImageRows(TBitmapImage& image, TColor color, int from, int to) {
  // The range is clamped to the rows that exist, and an empty range or store does nothing.
  from = std::max(from, 0);
  to = std::min(to, image.Height);
  if (!image.HasPixels() || image.Width == 0 || from >= to) return;
  std::vector<uint8_t> bgr =
      GuardAllocation([&] { return std::vector<uint8_t>(size_t(image.Width) * 3); });
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = static_cast<uint8_t>(ColorBlue(color));
    bgr[i + 1] = static_cast<uint8_t>(ColorGreen(color));
    bgr[i + 2] = static_cast<uint8_t>(ColorRed(color));
  }
  uint8_t* first = image.Row(from);
  // The colour is encoded only once, as nearest palette entries for indexed stores, and its bytes
  // are then copied whole, padding included, into the remaining rows.
  image.Encoder().Encode(bgr.data(), image.Width, first);
  for (int y = from + 1; y < to; ++y) std::memcpy(image.Row(y), first, size_t(image.RowBytes));
}

}  // namespace tw
