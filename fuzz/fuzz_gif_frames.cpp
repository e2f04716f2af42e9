// Many frames: the input follows a fixed 16 x 16 screen with a 4-colour table, so
// the fuzzer spends its bytes on extensions and frames. Each input is loaded for
// viewing (every frame kept) and for converting (frame 0 kept); both loads must
// agree on warnings, failure, frame count and frame 0.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/GifInputLimits.h"
#include "gif/GIFImage.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {

struct Outcome {
  std::vector<std::string> events;
  int frames = 0;
  std::vector<uint8_t> first;
};

Outcome Load(const std::vector<uint8_t>& bytes, tw::TGIFLoadScope scope) {
  Outcome out;
  tw::TGIFImage image;
  image.SetLoadScope(scope);
  image.SetWarningHandler([&out](const tw::TPersistent*, int, const std::string& message) {
    out.events.push_back(message);
  });
  tw::TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (const tw::Exception& e) {
    out.events.push_back(std::string("failed: ") + e.what());
  }
  out.frames = image.FrameCount();
  if (out.frames > 0)
    out.first.assign(image.Frame(0)->Pixels.begin(), image.Frame(0)->Pixels.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 16,  0, 16, 0, 0x81, 0,  0,
                                0,   0,   0,   255, 255, 255, 255, 0, 0,  0, 0,    255};
  bytes.insert(bytes.end(), data, data + size);
  if (tw::fuzz::GifTooBig(bytes.data(), bytes.size())) return 0;
  const Outcome all = Load(bytes, tw::TGIFLoadScope::AllFrames);
  const Outcome first = Load(bytes, tw::TGIFLoadScope::FirstFrame);
  if (all.events != first.events || all.frames != first.frames || all.first != first.first)
    __builtin_trap();
  return 0;
}
