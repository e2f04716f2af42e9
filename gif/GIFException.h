// The exception of every GIF error.
#pragma once

#include <string>

#include "raster/Errors.h"

namespace tw {

// GIFException itself is declared in raster/Errors.h (the raster layer's row
// writer raises it too).

[[noreturn]] inline void RaiseGIFError(const std::string& message) {
  throw GIFException(message);
}

}  // namespace tw
