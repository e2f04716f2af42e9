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

uint64_t InputByteLimit() {
  const uint64_t pixels = PixelLimit();
  if (pixels == 0) return 0;
  const uint64_t document = DocumentByteLimit();
  const uint64_t forFrames = document > UINT64_MAX / 4 ? UINT64_MAX : document * 4;
  const uint64_t forPicture = pixels > UINT64_MAX / 16 ? UINT64_MAX : pixels * 16;
  return std::max(forFrames, forPicture);
}

void CheckInputSize(uint64_t bytes, uint64_t limit) {
  if (limit == 0 || bytes <= limit) return;
  const auto mib = [](uint64_t n) { return static_cast<long long>((n + (1u << 20) - 1) >> 20); };
  throw EInvalidGraphic(FormatMessage(FormatMessage(msg::InputTooLarge, mib(bytes)), mib(limit)));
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
