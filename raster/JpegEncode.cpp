#include <algorithm>

#include "raster/Bitmap.h"
#include "raster/JpegCodec.h"
#include "raster/JpegIndexedPlanes.h"
#include "raster/JpegParallelEncode.h"
#include "raster/PixelFormats.h"

namespace tw::jpeg {

CompressSetup SetupFor(const TJPEGDefaults& settings) {
  CompressSetup setup;
  setup.quality = std::clamp<int>(settings.Quality, 1, 100);
  setup.grayscale = settings.Grayscale;
  setup.progressive = settings.ProgressiveEncoding;
  return setup;
}

void Configure(Compressor& c, int width, int height, const CompressSetup& setup) {
  j_compress_ptr info = &c.info;
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;  // the raster's own byte order
  const CompressSetup s = setup;
  c.Run([info, s] {
    jpeg_set_defaults(info);
    info->dct_method = JDCT_FLOAT;
    jpeg_set_quality(info, s.quality, TRUE);  // baseline tables: entries at most 255
    if (s.grayscale) {
      jpeg_set_colorspace(info, JCS_GRAYSCALE);
    } else {
      info->comp_info[0].h_samp_factor = s.lumaH;
      info->comp_info[0].v_samp_factor = s.lumaV;
    }
    if (s.progressive) jpeg_simple_progression(info);
  });
}

void CompressRows(const TCompressSource& source, int first, int count, const CompressSetup& setup,
                  TByteBuffer& out) {
  const int width = source.width;
  // Room for the whole output at once, so it is never copied while it grows: a
  // photo at quality 90 takes well under a byte a pixel, and pages of the reserve
  // that are never written cost nothing.
  GuardAllocation([&] { out.reserve(size_t(width) * size_t(count) * 3 / 2 + 65536); });
  MemoryDestination destination;
  Compressor c;
  InstallMemoryDestination(c.info, destination, out);

  // The library only reads the input rows; its row type just is not const. 24-bit
  // rows go to it as they are. Rows of 8-bit indices go as component planes made
  // from their palette when the layout is one those planes reproduce. Other
  // formats are widened one row at a time into a small buffer, through the same
  // row decoder a conversion of the whole raster to 24 bits uses, so the bytes it
  // sees are the same.
  std::vector<JSAMPROW> rows(static_cast<size_t>(count));
  for (int y = 0; y < count; ++y) rows[size_t(y)] = const_cast<uint8_t*>(source.row(first + y));

  Configure(c, width, count, setup);
  j_compress_ptr info = &c.info;
  JSAMPROW* rowTable = rows.data();
  const TRowDecoder* widener = source.widen;
  const TRowDecoder::TColorTable* colors = widener ? widener->ByteColors() : nullptr;
  if (colors && !setup.widenIndexed && TIndexedPlanes::Reproduces(c.info)) {
    TIndexedPlanes planes(c.info, *colors, width);
    info->raw_data_in = TRUE;
    TIndexedPlanes* raw = &planes;
    c.Run([info, rowTable, raw, count] {
      jpeg_start_compress(info, TRUE);
      const auto step = JDIMENSION(raw->RowsPerCall());
      while (info->next_scanline < info->image_height) {
        JSAMPIMAGE data = raw->Fill(rowTable, count, int(info->next_scanline));
        if (jpeg_write_raw_data(info, data, step) != step)
          break;  // only a suspending destination stops
      }
      jpeg_finish_compress(info);
    });
    return;
  }

  std::vector<uint8_t> wide(widener ? size_t(width) * 3 : 0);
  uint8_t* wideRow = wide.data();
  c.Run([info, rowTable, widener, wideRow, width] {
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
      JSAMPROW row = rowTable[info->next_scanline];
      if (widener) {
        widener->Decode(row, 0, width, wideRow);
        row = wideRow;
      }
      if (jpeg_write_scanlines(info, &row, 1) != 1) break;  // only a suspending destination stops
    }
    jpeg_finish_compress(info);
  });
}

RasterRows::RasterRows(const TBitmap& raster) : decoder_(raster.RowDecoder()) {
  source.width = raster.Width();
  source.height = raster.Height();
  source.row = [&raster](int y) { return raster.ConstScanLine(y); };
  if (raster.PixelFormat() != TRasterFormat::rf24Bit) source.widen = &decoder_;
}

void CompressRows(const TBitmap& raster, int first, int count, const CompressSetup& setup,
                  TByteBuffer& out) {
  const RasterRows rows(raster);
  CompressRows(rows.source, first, count, setup, out);
}

TByteBuffer Encode(const TBitmap& raster, const TJPEGDefaults& settings, int threads) {
  const CompressSetup setup = SetupFor(settings);
  const int strips = StripsWorthSplitting(raster.Width(), raster.Height(), setup, threads);
  if (strips > 1)
    if (std::optional<TByteBuffer> joined = EncodeInStrips(raster, setup, strips, threads))
      return std::move(*joined);
  TByteBuffer out;
  CompressRows(raster, 0, raster.Height(), setup, out);
  return out;
}

}  // namespace tw::jpeg
