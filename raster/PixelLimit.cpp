#include "raster/PixelLimit.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "raster/Errors.h"
#include "raster/RasterMessages.h"

namespace tw {

namespace {
std::atomic<uint64_t> gPixelLimit{DefaultPixelLimit};

// The limit as the user reads it: whole megapixels, or pixels for tiny limits.
std::string LimitText(uint64_t limit) {
  if (limit >= 1000000) return std::to_string(limit / 1000000) + " megapixels";
  return std::to_string(limit) + " pixels";
}
}  // namespace

uint64_t PixelLimit() {
  return gPixelLimit.load(std::memory_order_relaxed);
}

void SetPixelLimit(uint64_t pixels) {
  gPixelLimit.store(pixels, std::memory_order_relaxed);
}

uint64_t DocumentByteLimit() {
  const uint64_t limit = PixelLimit();
  if (limit == 0) return 0;
  // Four bytes a pixel covers the largest picture with room for a few frames beside it.
  const uint64_t scaled = limit > (UINT64_MAX / 4) ? UINT64_MAX : limit * 4;
  return std::max(DefaultDocumentByteLimit, scaled);
}

void CheckPixelLimit(uint64_t width, uint64_t height) {
  const uint64_t limit = PixelLimit();
  if (limit == 0) return;
  // Compared without multiplying, so huge sides cannot wrap round to a small product.
  if (width == 0 || height <= limit / width) return;
  std::string text = FormatMessage(msg::PictureTooLarge, static_cast<long long>(width));
  text = FormatMessage(text, static_cast<long long>(height));
  throw EInvalidGraphic(FormatMessage(text, LimitText(limit)));
}

}  // namespace tw
