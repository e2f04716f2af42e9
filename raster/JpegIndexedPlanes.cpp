#include "raster/JpegIndexedPlanes.h"

#include <algorithm>
#include <cstring>

namespace tw::jpeg {

namespace {

// The library's integer colour conversion: 16 fraction bits, constants rounded to
// them, Y rounded to nearest and Cb, Cr with a fudge of one half less epsilon.
constexpr int kScaleBits = 16;
constexpr int32_t Fix(double x) {
  return int32_t(x * (1 << kScaleBits) + 0.5);
}
constexpr int32_t kHalf = 1 << (kScaleBits - 1);
constexpr int32_t kChromaOffset = int32_t{CENTERJSAMPLE} << kScaleBits;

uint8_t Luma(int r, int g, int b) {
  return uint8_t((Fix(0.29900) * r + Fix(0.58700) * g + Fix(0.11400) * b + kHalf) >> kScaleBits);
}
uint8_t BlueChroma(int r, int g, int b) {
  return uint8_t(
      (-Fix(0.16874) * r - Fix(0.33126) * g + Fix(0.5) * b + kChromaOffset + kHalf - 1) >>
      kScaleBits);
}
uint8_t RedChroma(int r, int g, int b) {
  return uint8_t((Fix(0.5) * r - Fix(0.41869) * g - Fix(0.08131) * b + kChromaOffset + kHalf - 1) >>
                 kScaleBits);
}

bool Samples(const jpeg_component_info& c, int h, int v) {
  return c.h_samp_factor == h && c.v_samp_factor == v;
}

// The 2x2 box's rounding bias alternates 1, 2 along each row, as the library's
// downsampler does it, in both chroma lanes.
constexpr uint64_t kEvenBias = 0x00010001;
constexpr uint64_t kOddBias = 0x00020002;

}  // namespace

bool TIndexedPlanes::Reproduces(const jpeg_compress_struct& info) {
  // Input conversion, smoothing and the co-sited sampling change the samples;
  // sizes beyond the format are left to the library to refuse.
  if (info.in_color_space != JCS_EXT_BGR || info.input_components != 3 ||
      info.smoothing_factor != 0 || info.CCIR601_sampling || info.image_width == 0 ||
      info.image_width > JPEG_MAX_DIMENSION)
    return false;
  if (info.jpeg_color_space == JCS_GRAYSCALE)
    return info.num_components == 1 && Samples(info.comp_info[0], 1, 1);
  if (info.jpeg_color_space != JCS_YCbCr || info.num_components != 3 ||
      !Samples(info.comp_info[1], 1, 1) || !Samples(info.comp_info[2], 1, 1))
    return false;
  return Samples(info.comp_info[0], 1, 1) || Samples(info.comp_info[0], 2, 2);
}

TIndexedPlanes::TIndexedPlanes(const jpeg_compress_struct& info,
                               const TRowDecoder::TColorTable& colors, int width)
    : width_(width),
      components_(info.num_components),
      halved_(components_ == 3 && info.comp_info[0].h_samp_factor == 2),
      rowsPerCall_((halved_ ? 2 : 1) * DCTSIZE) {
  for (size_t i = 0; i < colors.size(); ++i) {
    const int b = colors[i][0], g = colors[i][1], r = colors[i][2];
    samples_[i] = uint64_t{BlueChroma(r, g, b)} | uint64_t{RedChroma(r, g, b)} << 16 |
                  uint64_t{Luma(r, g, b)} << 32;
  }
  // Every plane holds whole MCUs: the library reads only the blocks inside the
  // picture, and the rest of the last MCU is padding of the same kind. The MCUs
  // of these layouts are as wide as they are high.
  const int mcus = (width + rowsPerCall_ - 1) / rowsPerCall_;
  for (int c = 0; c < components_; ++c) {
    const int factor = c == 0 && halved_ ? 2 : 1;
    Plane& plane = planes_[size_t(c)];
    plane.stride = mcus * factor * DCTSIZE;
    plane.samples.resize(size_t(plane.stride) * size_t(factor * DCTSIZE));
    for (int y = 0; y < factor * DCTSIZE; ++y)
      plane.rows.push_back(plane.samples.data() + size_t(y) * size_t(plane.stride));
    image_[size_t(c)] = plane.rows.data();
  }
}

JSAMPIMAGE TIndexedPlanes::Fill(const uint8_t* const* rows, int height, int top) {
  // Below the picture the library repeats the last row it converted, and after
  // downsampling the last plane row: each plane row there copies the one above.
  auto repeat = [this](int component, int row) {
    JSAMPARRAY plane = image_[size_t(component)];
    std::memcpy(plane[row], plane[row - 1], size_t(planes_[size_t(component)].stride));
  };
  for (int j = 0; j < DCTSIZE; ++j) {
    if (halved_) {
      const int r = top + 2 * j;
      if (r >= height) {
        repeat(0, 2 * j);
        repeat(0, 2 * j + 1);
        repeat(1, j);
        repeat(2, j);
        continue;
      }
      // An odd last row pairs with itself, as the library pads its row group.
      FillHalved(rows[r], rows[std::min(r + 1, height - 1)], image_[0][2 * j], image_[0][2 * j + 1],
                 image_[1][j], image_[2][j]);
    } else {
      if (top + j >= height) {
        for (int c = 0; c < components_; ++c) repeat(c, j);
        continue;
      }
      FillFull(rows[top + j], image_[0][j], components_ == 3 ? image_[1][j] : nullptr,
               components_ == 3 ? image_[2][j] : nullptr);
    }
  }
  return image_.data();
}

void TIndexedPlanes::FillHalved(const uint8_t* a, const uint8_t* b, uint8_t* y0, uint8_t* y1,
                                uint8_t* cb, uint8_t* cr) const {
  auto put = [&](int k, int x0, int x1, uint64_t bias) {
    const uint64_t a0 = samples_[a[x0]], a1 = samples_[a[x1]];
    const uint64_t b0 = samples_[b[x0]], b1 = samples_[b[x1]];
    y0[2 * k] = uint8_t(a0 >> 32);
    y0[2 * k + 1] = uint8_t(a1 >> 32);
    y1[2 * k] = uint8_t(b0 >> 32);
    y1[2 * k + 1] = uint8_t(b1 >> 32);
    // The Y fields add up too, above the chroma lanes, and are not read.
    const uint64_t sum = a0 + a1 + b0 + b1 + bias;
    cb[k] = uint8_t(sum >> 2);
    cr[k] = uint8_t(sum >> 18);
  };
  const int pairs = width_ / 2;
  int k = 0;
  for (; k + 1 < pairs; k += 2) {
    put(k, 2 * k, 2 * k + 1, kEvenBias);
    put(k + 1, 2 * k + 2, 2 * k + 3, kOddBias);
  }
  // The right edge: columns past the picture repeat its last one.
  const int last = width_ - 1;
  for (const int stride = planes_[1].stride; k < stride; ++k)
    put(k, std::min(2 * k, last), std::min(2 * k + 1, last), (k & 1) ? kOddBias : kEvenBias);
}

void TIndexedPlanes::FillFull(const uint8_t* a, uint8_t* y, uint8_t* cb, uint8_t* cr) const {
  if (cb) {
    for (int x = 0; x < width_; ++x) {
      const uint64_t e = samples_[a[x]];
      y[x] = uint8_t(e >> 32);
      cb[x] = uint8_t(e);
      cr[x] = uint8_t(e >> 16);
    }
  } else {
    for (int x = 0; x < width_; ++x) y[x] = uint8_t(samples_[a[x]] >> 32);
  }
  // The right edge: columns past the picture repeat its last one.
  const size_t pad = size_t(planes_[0].stride - width_);
  std::memset(y + width_, y[width_ - 1], pad);
  if (cb) {
    std::memset(cb + width_, cb[width_ - 1], pad);
    std::memset(cr + width_, cr[width_ - 1], pad);
  }
}

}  // namespace tw::jpeg
