/*
 * Builds the fixed-text exceptions and the message formatting they share: each pattern takes one
 * argument at its first %s or %d.
 */
#include "raster/Errors.h"

#include <cstdio>
#include <cstring>

#include "raster/RasterMessages.h"

namespace tw {

EOutOfMemory::EOutOfMemory() : Exception(msg::OutOfMemory) {}
EReadError::EReadError() : EStreamError(msg::StreamRead) {}
EWriteError::EWriteError() : EStreamError(msg::StreamWrite) {}

EFOpenError EFOpenError::ForFile(std::string_view path) {
  return EFOpenError(FormatMessage(msg::FOpen, path));
}
EFCreateError EFCreateError::ForFile(std::string_view path) {
  return EFCreateError(FormatMessage(msg::FCreate, path));
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, not always in buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

EOSError::EOSError(int code, const std::string& systemText)
    : Exception(FormatMessage(FormatMessage(msg::OSError, code), systemText)), code_(code) {}

namespace {
// Replaces the first %s or %d of pattern with the given text.
std::string ReplaceFirst(std::string_view pattern, std::string_view text) {
  std::string out;
  out.reserve(pattern.size() + text.size());
  bool done = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only the first placeholder is replaced; later ones and a trailing lone % are copied as they
    // are, and the inserted text is never scanned.
    if (!done && pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      out.append(text);
      ++i;
      done = true;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}
}  // namespace

std::string FormatMessage(std::string_view pattern, std::string_view arg) {
  return ReplaceFirst(pattern, arg);
}
std::string FormatMessage(std::string_view pattern, long long arg) {
  // For example, "Code: %d" with 5 gives "Code: 5".
  return ReplaceFirst(pattern, std::to_string(arg));
}

}  // namespace tw
