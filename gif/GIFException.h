// The exception of every GIF error.
#pragma once

#include <string>

#include "raster/Errors.h"

namespace tw {

class GIFException : public EInvalidGraphic {
 public:
  explicit GIFException(const std::string& message) : EInvalidGraphic(message) {}
};

[[noreturn]] inline void RaiseGIFError(const std::string& message) {
  throw GIFException(message);
}

}  // namespace tw
