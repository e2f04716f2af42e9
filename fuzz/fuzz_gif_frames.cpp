// Many frames, straight through the frame reader: the input follows a fixed
// 16 x 16 screen with a 4-colour table, so the fuzzer spends its bytes on
// extensions and frames. Each input is read keeping every frame's pixels and
// keeping frame 0's only; both reads must agree on warnings, failure, frame
// count, every frame's descriptor and extensions, and frame 0's pixels, and every
// kept frame holds exactly its width x height pixels.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/GifInputLimits.h"
#include "gif/GifFrameReader.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {

struct Outcome {
  std::vector<std::string> events;
  std::vector<tw::TGifFrame> frames;
};

Outcome Read(const std::vector<uint8_t>& bytes, bool firstFrameOnly) {
  Outcome out;
  tw::TMemoryStream stream(bytes);
  tw::TGifReader reader(stream,
                        [&out](const std::string& message) { out.events.push_back(message); },
                        {.FirstFrameOnly = firstFrameOnly});
  try {
    reader.ReadScreen();
    while (auto frame = reader.NextFrame()) out.frames.push_back(std::move(*frame));
    reader.ReadTrailer();
  } catch (const tw::Exception& e) {
    out.events.push_back(std::string("failed: ") + e.what());
  }
  return out;
}

bool SameDescriptor(const tw::TGIFImageDescriptor& a, const tw::TGIFImageDescriptor& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height &&
         a.PackedFields == b.PackedFields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 16,  0, 16, 0, 0x81, 0,  0,
                                0,   0,   0,   255, 255, 255, 255, 0, 0,  0, 0,    255};
  bytes.insert(bytes.end(), data, data + size);
  if (tw::fuzz::GifTooBig(bytes.data(), bytes.size())) return 0;
  const Outcome all = Read(bytes, false);
  const Outcome first = Read(bytes, true);
  if (all.events != first.events || all.frames.size() != first.frames.size()) __builtin_trap();
  for (size_t i = 0; i < all.frames.size(); ++i) {
    const tw::TGifFrame& a = all.frames[i];
    const tw::TGifFrame& f = first.frames[i];
    if (!SameDescriptor(a.Descriptor, f.Descriptor) || a.Extensions.size() != f.Extensions.size() ||
        a.LocalColors.Colors != f.LocalColors.Colors)
      __builtin_trap();
    const size_t expected = a.HasImage ? size_t(a.Descriptor.Width) * a.Descriptor.Height : 0;
    if (a.Pixels.size() != expected) __builtin_trap();
    if (i > 0 && !f.Pixels.empty()) __builtin_trap();
  }
  if (!all.frames.empty() && all.frames[0].Pixels != first.frames[0].Pixels) __builtin_trap();
  return 0;
}
