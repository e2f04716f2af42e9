#include <jerror.h>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/JpegCodec.h"
#include "raster/PixelLimit.h"

namespace tw::jpeg {

namespace {

// How decoded rows reach the raster.
enum class Output {
  Bgr,      // three bytes per pixel straight into rf24Bit rows
  Indexed,  // palette indices into rf8Bit rows
  Cmyk,     // four bytes per pixel into a row of our own, converted to BGR
};

// Set up reading from data and parse the header (an image is required).
void StartHeader(Decompressor& d, MemorySource& source, std::span<const uint8_t> data) {
  InstallMemorySource(d.info, source, data);
  j_decompress_ptr info = &d.info;
  d.Run([info] { jpeg_read_header(info, TRUE); });
}

// The decoding parameters of the settings; everything else stays as the header
// reader left it.
Output Configure(jpeg_decompress_struct& info, const TJPEGDefaults& s) {
  info.scale_num = 1;
  info.scale_denom = 1u << (static_cast<unsigned>(s.Scale) & 3u);
  info.do_block_smoothing = s.Smoothing ? TRUE : FALSE;
  if (s.Grayscale) info.out_color_space = JCS_GRAYSCALE;
  if (s.Performance == TJPEGPerformance::jpBestSpeed) {
    info.dct_method = JDCT_IFAST;
    info.two_pass_quantize = FALSE;
    info.dither_mode = JDITHER_ORDERED;
  } else {
    info.dct_method = JDCT_FLOAT;
  }
  // Four-component files are decoded to true colour whatever OutputFormat says:
  // quantising in ink space would give a palette of ink values, not colours.
  const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool gray = info.out_color_space == JCS_GRAYSCALE;
  if (gray || (s.OutputFormat == TJPEGPixelFormat::jf8Bit && !inks)) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 236;
    // The colour map of a colour quantisation is then red, green, blue.
    if (!gray) info.out_color_space = JCS_RGB;
    return Output::Indexed;
  }
  if (inks) {
    info.out_color_space = JCS_CMYK;
    return Output::Cmyk;
  }
  info.out_color_space = JCS_EXT_BGR;
  return Output::Bgr;
}

int BytesPerOutputPixel(Output output) {
  switch (output) {
    case Output::Bgr:
      return 3;
    case Output::Indexed:
      return 1;
    case Output::Cmyk:
      return 4;
  }
  return 0;
}

// Refuses, before anything is allocated, a picture beyond the pixel limit (a
// file of many scans keeps coefficients for the whole picture, whatever the
// output scale), a component count that does not match
// the rows we provide and a pixel store beyond the model's 32-bit sizes.
void CheckOutput(jpeg_decompress_struct& info, Output output, bool multipleScans) {
  CheckPixelLimit(info.output_width, info.output_height);
  if (multipleScans) CheckPixelLimit(info.image_width, info.image_height);
  if (info.output_components != BytesPerOutputPixel(output))
    ThrowLibraryError(reinterpret_cast<j_common_ptr>(&info), JERR_CONVERSION_NOTIMPL);
  const int64_t bits = output == Output::Indexed ? 8 : 24;
  int64_t rowBits = 0;
  int64_t store = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(info.output_width), bits, &rowBits) ||
      __builtin_mul_overflow((rowBits + 31) / 32 * 4, static_cast<int64_t>(info.output_height),
                             &store) ||
      store > kMaxPixelStoreBytes)
    throw EOutOfMemory();
}

// Adobe-style CMYK as the library returns it is stored inverted (0 = full ink),
// so each colour channel is the stored ink value scaled by the stored black.
void InvertedCmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
  }
}

PaletteRef ColormapPalette(const jpeg_decompress_struct& info) {
  TLogPalette entries(static_cast<size_t>(info.actual_number_of_colors));
  const bool gray = info.out_color_components == 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint8_t r = info.colormap[0][i];
    entries[i].Red = r;
    entries[i].Green = gray ? r : info.colormap[1][i];
    entries[i].Blue = gray ? r : info.colormap[2][i];
  }
  return MakePalette(std::move(entries));
}

// Reads every output row into the raster, top row first.
void ReadRows(Decompressor& d, TBitmap& raster, Output output) {
  const JDIMENSION width = d.info.output_width;
  const JDIMENSION height = d.info.output_height;
  // Row addresses and the ink row are taken before the guarded loop, which
  // must not allocate or throw.
  std::vector<uint8_t*> rows(height);
  for (JDIMENSION y = 0; y < height; ++y) rows[y] = raster.ScanLine(static_cast<int>(y));
  std::vector<uint8_t> inkRow(output == Output::Cmyk ? size_t(width) * 4 : 0);
  uint8_t** rowTable = rows.data();
  uint8_t* ink = output == Output::Cmyk ? inkRow.data() : nullptr;
  j_decompress_ptr info = &d.info;
  d.Run([info, rowTable, ink, width] {
    while (info->output_scanline < info->output_height) {
      uint8_t* target = rowTable[info->output_scanline];
      JSAMPROW row = ink ? ink : target;
      if (jpeg_read_scanlines(info, &row, 1) != 1) break;  // only a suspending source stops
      if (ink) InvertedCmykToBgr(ink, target, width);
    }
  });
}

void FinishRows(Decompressor& d) {
  j_decompress_ptr info = &d.info;
  d.Run([info] { jpeg_finish_decompress(info); });
}

}  // namespace

Header ReadHeader(std::span<const uint8_t> data) {
  MemorySource source;
  Decompressor d;
  StartHeader(d, source, data);
  Header h;
  h.width = static_cast<int>(d.info.image_width);
  h.height = static_cast<int>(d.info.image_height);
  h.grayscale = d.info.jpeg_color_space == JCS_GRAYSCALE;
  j_decompress_ptr info = &d.info;
  bool multipleScans = false;
  bool* result = &multipleScans;
  d.Run([info, result] { *result = jpeg_has_multiple_scans(info) != FALSE; });
  h.multipleScans = multipleScans;
  return h;
}

Size ScaledSize(std::span<const uint8_t> data, const TJPEGDefaults& settings) {
  MemorySource source;
  Decompressor d;
  StartHeader(d, source, data);
  Configure(d.info, settings);
  j_decompress_ptr info = &d.info;
  d.Run([info] { jpeg_calc_output_dimensions(info); });
  return {static_cast<int>(d.info.output_width), static_cast<int>(d.info.output_height)};
}

void Decode(std::span<const uint8_t> data, const TJPEGDefaults& settings, TBitmap& raster,
            const WarningCallback* warn) {
  MemorySource source;
  Decompressor d;
  d.err.warn = warn;
  ScanCounter counter;
  InstallScanCounter(d.info, counter);
  StartHeader(d, source, data);
  const Output output = Configure(d.info, settings);
  j_decompress_ptr info = &d.info;
  bool multipleScans = false;
  bool* multiple = &multipleScans;
  d.Run([info, multiple] {
    jpeg_calc_output_dimensions(info);
    *multiple = jpeg_has_multiple_scans(info) != FALSE;
  });
  CheckOutput(d.info, output, multipleScans);

  raster.SetPixelFormat(output == Output::Indexed ? TRasterFormat::rf8Bit : TRasterFormat::rf24Bit);
  d.Run([info] { jpeg_start_decompress(info); });
  const JDIMENSION width = d.info.output_width;
  const JDIMENSION height = d.info.output_height;
  if (output == Output::Indexed) {
    // The indices white takes under the palette the raster has before the colour map
    // replaces it are what rows that are never decoded show.
    raster.SetSize(static_cast<int>(width), static_cast<int>(height));
    raster.SetPalette(ColormapPalette(d.info));
    ReadRows(d, raster, output);
    return FinishRows(d);
  }
  // Every row is decoded into, so the store is not filled first; rows a failure
  // leaves undecoded are filled white, as a filled store would show them.
  raster.SetSizeForOverwrite(static_cast<int>(width), static_cast<int>(height));
  try {
    ReadRows(d, raster, output);
  } catch (...) {
    try {
      raster.FillRows(static_cast<int>(d.info.output_scanline), static_cast<int>(height));
    } catch (...) {
      // No memory even for one row: the decoder's failure is the one to report.
    }
    throw;
  }
  FinishRows(d);
}

}  // namespace tw::jpeg
