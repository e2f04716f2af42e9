#include <jerror.h>

#include <algorithm>

#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/JpegCodec.h"
#include "raster/PixelLimit.h"

namespace tw::jpeg {

namespace {

using Output = TRowReader::Output;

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

TRowReader::TRowReader(std::span<const uint8_t> data, const TJPEGDefaults& settings,
                       WarningCallback warn)
    : warn_(std::move(warn)) {
  d_.err.warn = warn_ ? &warn_ : nullptr;
  InstallScanCounter(d_.info, counter_);
  StartHeader(d_, source_, data);
  output_ = Configure(d_.info, settings);
  j_decompress_ptr info = &d_.info;
  bool multipleScans = false;
  bool* multiple = &multipleScans;
  d_.Run([info, multiple] {
    jpeg_calc_output_dimensions(info);
    *multiple = jpeg_has_multiple_scans(info) != FALSE;
  });
  CheckOutput(d_.info, output_, multipleScans);
}

TRowReader::~TRowReader() = default;

TRasterFormat TRowReader::Format() const {
  return output_ == Output::Indexed ? TRasterFormat::rf8Bit : TRasterFormat::rf24Bit;
}

void TRowReader::Start() {
  j_decompress_ptr info = &d_.info;
  d_.Run([info] { jpeg_start_decompress(info); });
  if (output_ == Output::Cmyk) inkRow_.resize(size_t(d_.info.output_width) * 4);
}

int TRowReader::Width() const {
  return static_cast<int>(d_.info.output_width);
}
int TRowReader::Height() const {
  return static_cast<int>(d_.info.output_height);
}
int TRowReader::NextRow() const {
  return static_cast<int>(d_.info.output_scanline);
}

PaletteRef TRowReader::Palette() const {
  return output_ == Output::Indexed ? ColormapPalette(d_.info) : nullptr;
}

void TRowReader::Read(uint8_t* const* rows, int count) {
  const JDIMENSION width = d_.info.output_width;
  uint8_t* ink = inkRow_.empty() ? nullptr : inkRow_.data();
  j_decompress_ptr info = &d_.info;
  const JDIMENSION end = std::min<JDIMENSION>(
      info->output_height, info->output_scanline + JDIMENSION(std::max(count, 0)));
  d_.Run([info, rows, ink, width, end] {
    uint8_t* const* target = rows;
    while (info->output_scanline < end) {
      JSAMPROW row = ink ? ink : *target;
      if (jpeg_read_scanlines(info, &row, 1) != 1) break;  // only a suspending source stops
      if (ink) InvertedCmykToBgr(ink, *target, width);
      ++target;
    }
  });
}

void TRowReader::Finish() {
  j_decompress_ptr info = &d_.info;
  d_.Run([info] { jpeg_finish_decompress(info); });
}

void Decode(std::span<const uint8_t> data, const TJPEGDefaults& settings, TBitmap& raster,
            const WarningCallback* warn) {
  TRowReader reader(data, settings, warn ? *warn : WarningCallback());
  raster.SetPixelFormat(reader.Format());
  reader.Start();
  const int width = reader.Width();
  const int height = reader.Height();
  // Row addresses are taken before the rows are read.
  auto readAll = [&] {
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = raster.ScanLine(y);
    reader.Read(rows.data(), height);
  };
  if (reader.Format() == TRasterFormat::rf8Bit) {
    // The indices white takes under the palette the raster has before the colour map
    // replaces it are what rows that are never decoded show.
    raster.SetSize(width, height);
    raster.SetPalette(reader.Palette());
    readAll();
    return reader.Finish();
  }
  // Every row is decoded into, so the store is not filled first; rows a failure
  // leaves undecoded are filled white, as a filled store would show them.
  raster.SetSizeForOverwrite(width, height);
  try {
    readAll();
  } catch (...) {
    try {
      raster.FillRows(reader.NextRow(), height);
    } catch (...) {
      // No memory even for one row: the decoder's failure is the one to report.
    }
    throw;
  }
  reader.Finish();
}

}  // namespace tw::jpeg
