#include <algorithm>

#include "raster/Bitmap.h"
#include "raster/JpegCodec.h"

namespace tw::jpeg {

std::vector<uint8_t> Encode(const TBitmap& raster24, const TJPEGDefaults& settings) {
  std::vector<uint8_t> out;
  MemoryDestination destination;
  Compressor c;
  InstallMemoryDestination(c.info, destination, out);

  const int height = raster24.Height();
  // The library only reads the input rows; its row type just is not const.
  std::vector<JSAMPROW> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[size_t(y)] = const_cast<uint8_t*>(raster24.ConstScanLine(y));

  j_compress_ptr info = &c.info;
  info->image_width = static_cast<JDIMENSION>(raster24.Width());
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;  // the raster's own byte order
  const int quality = std::clamp<int>(settings.Quality, 1, 100);
  const bool gray = settings.Grayscale;
  const bool progressive = settings.ProgressiveEncoding;
  c.Run([info, quality, gray, progressive] {
    jpeg_set_defaults(info);
    info->dct_method = JDCT_FLOAT;
    jpeg_set_quality(info, quality, TRUE);  // baseline tables: entries at most 255
    if (gray) jpeg_set_colorspace(info, JCS_GRAYSCALE);
    if (progressive) jpeg_simple_progression(info);
  });
  JSAMPROW* rowTable = rows.data();
  c.Run([info, rowTable] {
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
      JSAMPROW row = rowTable[info->next_scanline];
      if (jpeg_write_scanlines(info, &row, 1) != 1) break;  // only a suspending destination stops
    }
    jpeg_finish_compress(info);
  });
  return out;
}

}  // namespace tw::jpeg
