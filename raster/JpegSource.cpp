#include <algorithm>

#include <jerror.h>

#include "raster/JpegCodec.h"

namespace tw::jpeg {

namespace {

constexpr size_t kChunkBytes = 4096;
// Supplied when the data runs out, so the library ends the image cleanly.
constexpr JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

MemorySource& Source(j_decompress_ptr info) {
  return *reinterpret_cast<MemorySource*>(info->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  MemorySource& src = Source(info);
  if (src.position >= src.size) {
    if (src.position == 0) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    src.pub.next_input_byte = kFakeEndOfImage;
    src.pub.bytes_in_buffer = sizeof kFakeEndOfImage;
    return TRUE;
  }
  const size_t n = std::min(kChunkBytes, src.size - src.position);
  src.pub.next_input_byte = src.data + src.position;
  src.pub.bytes_in_buffer = n;
  src.position += n;
  return TRUE;
}

// A skip may run past the current chunk (or past the end, where each refill
// yields the fake end marker): refill as often as needed.
void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  MemorySource& src = Source(info);
  size_t left = static_cast<size_t>(count);
  while (left > src.pub.bytes_in_buffer) {
    left -= src.pub.bytes_in_buffer;
    FillInputBuffer(info);
  }
  src.pub.next_input_byte += left;
  src.pub.bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void InstallMemorySource(jpeg_decompress_struct& info, MemorySource& source,
                         std::span<const uint8_t> data) {
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  source.data = data.data();
  source.size = data.size();
  source.position = 0;
  info.src = &source.pub;
}

}  // namespace tw::jpeg
