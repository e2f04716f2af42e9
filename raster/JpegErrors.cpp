#include <csetjmp>

#include "raster/Errors.h"
#include "raster/JpegCodec.h"
#include "raster/RasterMessages.h"

namespace tw {

EJPEG::EJPEG(int code) : EInvalidGraphic(FormatMessage(msg::JpegError, code)), code_(code) {}

namespace jpeg {

namespace {

ErrorManager& Manager(j_common_ptr info) {
  return *reinterpret_cast<ErrorManager*>(info->err);
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  ErrorManager& err = Manager(info);
  err.code = err.pub.msg_code;
  std::longjmp(err.jump, 1);
}

// Warnings (such as the premature end of data) and trace messages are never shown.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void ResetErrorManager(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

}  // namespace

jpeg_error_mgr* InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.reset_error_mgr = ResetErrorManager;
  err.code = 0;
  err.outOfMemory = false;
  return &err.pub;
}

bool RunGuarded(ErrorManager& err, void (*step)(void*), void* context) {
  if (setjmp(err.jump) != 0) return false;
  step(context);
  return true;
}

void ThrowFailure(const ErrorManager& err) {
  if (err.outOfMemory) throw EOutOfMemory();
  throw EJPEG(err.code);
}

template <typename Info>
Codec<Info>::Codec() {
  info.err = InitErrorManager(err);
  Info* target = &info;
  auto create = [target] {
    if constexpr (std::is_same_v<Info, jpeg_decompress_struct>)
      jpeg_create_decompress(target);
    else
      jpeg_create_compress(target);
  };
  try {
    Guarded(err, create);
  } catch (...) {
    // The struct was zeroed before the library touched it, so destroying is safe.
    jpeg_destroy(reinterpret_cast<j_common_ptr>(&info));
    throw;
  }
}

template class Codec<jpeg_decompress_struct>;
template class Codec<jpeg_compress_struct>;

}  // namespace jpeg
}  // namespace tw
