// Run-length decoding of BMP pixel data (RLE8 and RLE4).
#include <algorithm>
#include <array>
#include <cstring>

#include "raster/BitmapImage.h"
#include "raster/BmpReader.h"
#include "raster/Stream.h"

namespace tw {

namespace {
// Writes pixels as 32-bit colours into the rows of a device store, the bottom row
// first, dropping those past a row's end.
class TRleCursor {
 public:
  TRleCursor(TBitmapImage& image, const std::array<uint32_t, 256>& colors)
      : image_(image), colors_(colors), width_(image.Width), height_(image.Height) {}

  bool Done() const { return y_ >= height_; }
  void EndOfLine() {
    x_ = 0;
    ++y_;
  }
  void Delta(int dx, int dy) {
    x_ = std::min(x_ + dx, width_);
    y_ = std::min(y_ + dy, height_);
  }
  // count pixels alternating between indices a and b (equal for RLE8).
  void Run(int count, uint8_t a, uint8_t b) {
    const int n = Clip(count);
    if (n > 0) {
      uint8_t* p = PixelAt();
      const uint32_t pair[2] = {colors_[a], colors_[b]};
      for (int i = 0; i < n; ++i, p += 4) PutU32LE(p, pair[i & 1]);
    }
    x_ += n;
    x_ = std::min(width_, x_ + (count - n));
  }
  void Literal(const uint8_t* values, int count) {
    const int n = Clip(count);
    if (n > 0) {
      uint8_t* p = PixelAt();
      for (int i = 0; i < n; ++i, p += 4) PutU32LE(p, colors_[values[i]]);
    }
    x_ = std::min(width_, x_ + count);
  }

 private:
  int Clip(int count) const { return Done() ? 0 : std::min(count, width_ - x_); }
  // Only asked for when at least one pixel lands, so the row exists.
  uint8_t* PixelAt() const { return image_.Row(height_ - 1 - y_) + int64_t(x_) * 4; }

  TBitmapImage& image_;
  const std::array<uint32_t, 256>& colors_;
  int width_, height_;
  int x_ = 0, y_ = 0;
};
}  // namespace

void DecodeRle(TByteReader& reader, int bitCount, const std::array<uint32_t, 256>& colors,
               TBitmapImage& image) {
  TRleCursor cursor(image, colors);
  std::array<uint8_t, 256> packed{};
  std::array<uint8_t, 256> literal{};
  // Data that ends between two codes without an end-of-bitmap code ends the
  // picture there; data that ends inside a code is a read error.
  while (!cursor.Done() && reader.Remaining() > 0) {
    const uint8_t count = reader.ReadByte();
    const uint8_t value = reader.ReadByte();
    if (count > 0) {
      if (bitCount == 8)
        cursor.Run(count, value, value);
      else
        cursor.Run(count, value >> 4, value & 15);
      continue;
    }
    switch (value) {
      case 0:
        cursor.EndOfLine();
        break;
      case 1:
        return;
      case 2: {
        const uint8_t dx = reader.ReadByte();
        const uint8_t dy = reader.ReadByte();
        cursor.Delta(dx, dy);
        break;
      }
      default: {
        // An absolute run of `value` pixels, padded to a 16-bit boundary.
        const int bytes = bitCount == 8 ? value : (value + 1) / 2;
        reader.ReadExact(std::span<uint8_t>(packed.data(), size_t(bytes + (bytes & 1))));
        if (bitCount == 8) {
          cursor.Literal(packed.data(), value);
        } else {
          for (int i = 0; i < value; ++i)
            literal[size_t(i)] =
                (i & 1) ? (packed[size_t(i / 2)] & 15) : (packed[size_t(i / 2)] >> 4);
          cursor.Literal(literal.data(), value);
        }
        break;
      }
    }
  }
}

}  // namespace tw
