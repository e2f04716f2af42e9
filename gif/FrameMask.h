// The transparency mask of one frame, built a row at a time beside the frame's
// raster. Both frame rasters (plain and dithered) build it the same way and fail
// the same way: a mask that cannot be had is an error, never a picture quietly
// drawn without its transparency.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFMessages.h"
#include "raster/Errors.h"

namespace tw {

class TFrameMaskBuilder {
 public:
  // No mask at all unless wanted.
  TFrameMaskBuilder(bool wanted, int width, int height) {
    if (!wanted) return;
    mask_.Width = width;
    mask_.Height = height;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(mask_.RowBytes(), int64_t(height), &bytes))
      RaiseGIFError(gifmsg::InvalidDimensions);
    mask_.Bits = GuardAllocation([&] { return std::vector<uint8_t>(size_t(bytes), 0); });
    active_ = true;
  }

  bool Active() const { return active_; }

  // Marks pixel x of row y as transparent.
  void Mark(int y, int x) {
    mask_.Bits[size_t(mask_.RowBytes() * y + (x >> 3))] |= static_cast<uint8_t>(0x80 >> (x & 7));
    any_ = true;
  }

  // Marks every pixel of row y whose index is transparent.
  void MarkRow(int y, const uint8_t* indices, int width, uint8_t transparent) {
    for (int x = 0; x < width; ++x)
      if (indices[x] == transparent) Mark(y, x);
  }

  // The finished mask, or none when no pixel was transparent.
  std::unique_ptr<TGIFMask> Take() {
    if (!any_) return nullptr;
    return std::make_unique<TGIFMask>(std::move(mask_));
  }

 private:
  TGIFMask mask_;
  bool active_ = false;
  bool any_ = false;
};

}  // namespace tw
