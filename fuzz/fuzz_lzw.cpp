// LZW image data on its own: a frame size and flags from the first bytes, the
// rest as minimum code size and sub-blocks. Each input is decoded twice, keeping
// the pixels and only reading them; both must give the same warnings, failure and
// stream position, or the conversion path would report differently from the viewer.
#include <cstdint>
#include <string>
#include <vector>

#include "gif/GIFImage.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {

struct Outcome {
  std::vector<std::string> events;
  int64_t position = 0;
  uint32_t sum = 0;
};

Outcome Decode(const uint8_t* data, size_t size, bool store) {
  Outcome out;
  tw::TGIFImage image;
  image.SetWarningHandler([&out](const tw::TPersistent*, int, const std::string& message) {
    out.events.push_back(message);
  });
  tw::TGIFSubImage frame(&image);
  frame.Descriptor.Width = static_cast<uint16_t>(1 + data[0] % 64);
  frame.Descriptor.Height = static_cast<uint16_t>(1 + data[1] % 64);
  frame.Descriptor.PackedFields = data[2] & 0x40;
  tw::TMemoryStream stream(std::vector<uint8_t>(data + 3, data + size));
  try {
    frame.DecodeImageData(stream, store);
  } catch (const tw::Exception& e) {
    out.events.push_back(std::string("failed: ") + e.what());
  }
  out.position = stream.Position();
  for (uint8_t p : frame.Pixels) out.sum = out.sum * 31 + p;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const Outcome kept = Decode(data, size, true);
  const Outcome read = Decode(data, size, false);
  if (kept.events != read.events || kept.position != read.position) __builtin_trap();
  return kept.sum == 0xFFFFFFFF ? 1 : 0;
}
