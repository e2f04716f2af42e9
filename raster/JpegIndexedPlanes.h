// Rows of 8-bit palette indices turned into the component planes of a compressor
// that takes raw data: per palette entry the Y, Cb and Cr the library's colour
// conversion gives its colour, then per MCU row each plane by table lookup, the
// chroma box-downsampled and the edges padded exactly as the library does it. The
// coefficients are the same as for the rows widened to 24 bits, so the file is
// the same, without widening every pixel and converting it again.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/JpegCodec.h"
#include "raster/PixelFormats.h"

namespace tw::jpeg {

class TIndexedPlanes {
 public:
  // Whether a configured compressor's layout (4:2:0 or 4:4:4 colour, or grey, with
  // no smoothing) is one these planes reproduce.
  static bool Reproduces(const jpeg_compress_struct& info);

  // For a compressor info that Reproduces, of pictures width pixels wide.
  TIndexedPlanes(const jpeg_compress_struct& info, const TRowDecoder::TColorTable& colors,
                 int width);
  TIndexedPlanes(const TIndexedPlanes&) = delete;
  TIndexedPlanes& operator=(const TIndexedPlanes&) = delete;

  // Picture rows one call of Fill covers: one MCU row.
  int RowsPerCall() const { return rowsPerCall_; }
  // The planes of the MCU row that begins at picture row top, from rows[0..height),
  // each width indices; below the picture the library's bottom padding. The result
  // stays valid until the next call.
  JSAMPIMAGE Fill(const uint8_t* const* rows, int height, int top);

 private:
  void FillHalved(const uint8_t* a, const uint8_t* b, uint8_t* y0, uint8_t* y1, uint8_t* cb,
                  uint8_t* cr) const;
  void FillFull(const uint8_t* a, uint8_t* y, uint8_t* cb, uint8_t* cr) const;

  int width_;
  int components_;
  bool halved_;  // chroma at half the luma's resolution both ways (4:2:0)
  int rowsPerCall_;
  // Per index, one load: Cb in bits 0-15 and Cr in bits 16-31, so that four
  // entries add up without the chroma lanes mixing, and Y in bits 32-39.
  std::array<uint64_t, 256> samples_{};
  struct Plane {
    int stride = 0;
    std::vector<uint8_t> samples;
    std::vector<JSAMPROW> rows;
  };
  std::array<Plane, 3> planes_;
  std::array<JSAMPARRAY, 3> image_{};
};

}  // namespace tw::jpeg
