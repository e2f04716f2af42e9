// JPEG decoder fuzz target that starts from valid files: the first bytes choose
// how a small picture is encoded (size, components, sampling, quality, baseline
// or progressive with the library's script or one of our own, restart interval,
// Huffman or arithmetic coding), the rest damages the result (flipped bytes,
// cuts, inserted markers, deleted runs, the last scan repeated hundreds of times)
// before TJPEGImage decodes it. Random bytes seldom grow into a progressive file
// with restart markers; this way every input is one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/JpegDecodeRun.h"
#include "raster/Errors.h"
#include "raster/JpegCodec.h"
#include "raster/PixelLimit.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 16;
constexpr size_t kMaxScripted = 12;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct Encoding {
  int width = 1, height = 1;
  bool gray = false, progressive = false, arithmetic = false, optimize = false;
  uint8_t sampling = 0;  // 0: the library's; else luma h = 1 + bits 0-1, v = 1 + bits 2-3
  unsigned restart = 0;
  int quality = 75;
  std::array<jpeg_scan_info, kMaxScripted> script{};
  int scripted = 0;  // scans of our own script, 0 for none
};

Encoding ReadEncoding(Input& in) {
  Encoding e;
  e.width = 1 + in.Byte() % 96;
  e.height = 1 + in.Byte() % 96;
  const uint8_t flags = in.Byte();
  e.gray = flags & 1;
  e.progressive = flags & 2;
  e.arithmetic = flags & 4;
  e.optimize = flags & 8;
  e.sampling = (flags & 16) ? in.Byte() : 0;
  e.restart = in.Byte();
  e.quality = 1 + in.Byte() % 100;
  if (e.progressive && (flags & 32)) {
    e.scripted = 1 + in.Byte() % int(kMaxScripted);
    const int components = e.gray ? 1 : 3;
    for (int i = 0; i < e.scripted; ++i) {
      jpeg_scan_info& s = e.script[size_t(i)];
      const uint8_t a = in.Byte(), b = in.Byte(), c = in.Byte(), d = in.Byte();
      s.Ss = b % 64;
      s.Se = s.Ss == 0 ? 0 : std::max<int>(s.Ss, c % 64);
      s.Ah = (d >> 4) % 14;
      s.Al = (d & 15) % 14;
      // A DC scan may interleave every component; AC scans carry one.
      s.comps_in_scan = (s.Ss == 0 && (a & 0x80)) ? components : 1;
      for (int k = 0; k < s.comps_in_scan; ++k)
        s.component_index[k] = s.comps_in_scan == 1 ? a % components : k;
    }
  }
  return e;
}

// Plain data only: it runs under the library's error handling.
struct EncodeStep {
  j_compress_ptr info;
  const Encoding* e;
  const uint8_t* rgb;
  void operator()() const {
    info->image_width = JDIMENSION(e->width);
    info->image_height = JDIMENSION(e->height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, e->quality, FALSE);
    if (e->gray) jpeg_set_colorspace(info, JCS_GRAYSCALE);
    if (e->sampling != 0) {
      info->comp_info[0].h_samp_factor = 1 + (e->sampling & 3);
      info->comp_info[0].v_samp_factor = 1 + ((e->sampling >> 2) & 3);
    }
    info->arith_code = e->arithmetic ? TRUE : FALSE;
    info->optimize_coding = e->optimize ? TRUE : FALSE;
    info->restart_interval = e->restart;
    if (e->scripted > 0) {
      info->scan_info = e->script.data();
      info->num_scans = e->scripted;
    } else if (e->progressive) {
      jpeg_simple_progression(info);
    }
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
      JSAMPROW row =
          const_cast<uint8_t*>(rgb) + size_t(info->next_scanline) * 3 * info->image_width;
      jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
  }
};

std::vector<uint8_t> Encode(const Encoding& e) {
  // Smooth ramps with an edge, so every coefficient band has something in it.
  std::vector<uint8_t> rgb(size_t(e.width) * size_t(e.height) * 3);
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width; ++x) {
      uint8_t* p = rgb.data() + (size_t(y) * size_t(e.width) + size_t(x)) * 3;
      p[0] = uint8_t(x * 5);
      p[1] = uint8_t(y * 7);
      p[2] = uint8_t(x > y ? 220 : 30);
    }
  tw::TByteBuffer out;
  tw::jpeg::Compressor compressor;
  tw::jpeg::MemoryDestination destination;
  tw::jpeg::InstallMemoryDestination(compressor.info, destination, out);
  compressor.Run(EncodeStep{&compressor.info, &e, rgb.data()});
  return {out.begin(), out.end()};
}

// Repeats the last scan (its SOS marker up to the end-of-image marker).
void RepeatLastScan(std::vector<uint8_t>& file, int copies) {
  if (copies == 0 || file.size() < 4) return;
  size_t sos = std::string::npos;
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) sos = i;
  const size_t eoi = file.size() - 2;
  if (sos == std::string::npos || sos >= eoi) return;
  const std::vector<uint8_t> scan(file.begin() + std::ptrdiff_t(sos),
                                  file.begin() + std::ptrdiff_t(eoi));
  std::vector<uint8_t> tail(file.begin() + std::ptrdiff_t(eoi), file.end());
  file.resize(eoi);
  for (int i = 0; i < copies; ++i) file.insert(file.end(), scan.begin(), scan.end());
  file.insert(file.end(), tail.begin(), tail.end());
}

void Damage(std::vector<uint8_t>& file, Input& in) {
  while (in.Left() >= 3 && !file.empty()) {
    const uint8_t op = in.Byte();
    const size_t pos = ((size_t(op >> 2) << 8) | in.Byte()) % file.size();
    const uint8_t value = in.Byte();
    switch (op & 3) {
      case 0:
        file[pos] ^= value;
        break;
      case 1:
        file.resize(pos);
        break;
      case 2: {
        const uint8_t marker[2] = {0xFF, value};
        file.insert(file.begin() + std::ptrdiff_t(pos), marker, marker + 2);
        break;
      }
      default:
        file.erase(file.begin() + std::ptrdiff_t(pos),
                   file.begin() + std::ptrdiff_t(std::min(file.size(), pos + value)));
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::SetPixelLimit(kMaxPixels);
  Input in(data, size);
  const Encoding encoding = ReadEncoding(in);
  const int copies = in.Byte() * 3;
  const uint8_t options = in.Byte();
  std::vector<uint8_t> file;
  try {
    file = Encode(encoding);
  } catch (const tw::Exception&) {
    return 0;  // a script or sampling the encoder refuses
  }
  RepeatLastScan(file, copies);
  Damage(file, in);

  tw::fuzz::DecodeJpeg(std::move(file), options);
  return 0;
}
