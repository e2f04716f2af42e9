// Load-then-save round trip: a GIF we can read and save must read back to the
// same frame 0 (size and pixel indices). Failures to read or to save (an index
// outside the colour table, say) are fine; a different picture is not.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/GifInputLimits.h"
#include "gif/GIFImage.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "round trip changed frame 0: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tw::fuzz::GifTooBig(data, size)) return 0;
  std::vector<uint8_t> saved;
  tw::TGIFImage original;
  try {
    tw::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    original.LoadFromStream(in);
    if (original.FrameCount() == 0) return 0;
    const tw::TGIFSubImage& frame = *original.Frame(0);
    // An empty frame writes no image, so another frame would read back first.
    if (frame.IsEmptyFrame()) return 0;
    tw::TMemoryStream out;
    original.SaveToStream(out);
    saved = out.CopyBytes();
  } catch (const tw::Exception&) {
    return 0;
  }

  tw::TGIFImage reread;
  try {
    tw::TMemoryStream in(saved);
    reread.LoadFromStream(in);
  } catch (const tw::Exception&) {
    Mismatch("the saved file does not load");
  }
  if (reread.FrameCount() < 1) Mismatch("no frame");
  const tw::TGIFSubImage& before = *original.Frame(0);
  const tw::TGIFSubImage& after = *reread.Frame(0);
  if (after.FrameWidth() != before.FrameWidth() || after.FrameHeight() != before.FrameHeight())
    Mismatch("size");
  if (after.Pixels != before.Pixels) Mismatch("pixels");
  return 0;
}
