// Exception classes shared by every codec and front. Each class tells the kind of
// failure; the message is the exact text the user sees.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tw {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  // Why it failed, in the words of whoever knows (the operating system, libjpeg), when the
  // fixed message alone leaves the user guessing. Empty when there is nothing to add. The
  // window shows the fixed message; the command line appends this after it.
  const std::string& Cause() const { return cause_; }
  void SetCause(std::string cause) { cause_ = std::move(cause); }

 private:
  std::string cause_;
};

// Bad image data. GIFException and EJPEG derive from it.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// An operation the image does not allow.
class EInvalidGraphicOperation : public Exception {
  using Exception::Exception;
};
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();  // "Out of memory"
  explicit EOutOfMemory(const std::string& message) : Exception(message) {}
};
class EOutOfResources : public Exception {
  using Exception::Exception;
};
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  EReadError();  // "Stream read error"
  explicit EReadError(const std::string& message) : EStreamError(message) {}
};
class EWriteError : public EStreamError {
 public:
  EWriteError();  // "Stream write error"
  explicit EWriteError(const std::string& message) : EStreamError(message) {}
};
class EFOpenError : public EStreamError {
 public:
  // "Cannot open file %s"
  static EFOpenError ForFile(std::string_view path);
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  // "Cannot create file %s"
  static EFCreateError ForFile(std::string_view path);
  using EStreamError::EStreamError;
};
// A system call failed: "System Error.  Code: %d.\r\n%s".
class EOSError : public Exception {
 public:
  EOSError(int code, const std::string& systemText);
  int ErrorCode() const { return code_; }

 private:
  int code_;
};
// The assignment error between image objects: "Cannot assign a %s to a %s".
class EConvertError : public Exception {
  using Exception::Exception;
};
// The silent abort: shown by nobody.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// The operating system's text for an errno value; safe on any thread.
std::string SystemErrorText(int error);

// printf-style formatting of a message text with %s and %d arguments.
std::string FormatMessage(std::string_view pattern, std::string_view arg);
std::string FormatMessage(std::string_view pattern, long long arg);

// Runs fn and turns std::bad_alloc into EOutOfMemory, so callers never see a raw
// allocation failure.
template <typename Fn>
decltype(auto) GuardAllocation(Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace tw
