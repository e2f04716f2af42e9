// GIFException and the one way the GIF code raises it.
#pragma once

#include <string>

#include "raster/Errors.h"

namespace tw {

// The exception of every GIF error.
class GIFException : public EInvalidGraphic {
 public:
  explicit GIFException(const std::string& message) : EInvalidGraphic(message) {}
};

[[noreturn]] inline void RaiseGIFError(const std::string& message) {
  throw GIFException(message);
}

}  // namespace tw
