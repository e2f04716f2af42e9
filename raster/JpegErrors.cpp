/*
 * Turns libjpeg's errors and messages into C++ exceptions. ErrorExit records the message code and
 * formatted text, then jumps back to the setjmp in RunGuarded, which returns false; ThrowFailure
 * then turns that recorded state into EOutOfMemory, a too-many-scans EInvalidGraphic or an EJPEG
 * carrying the text. Warnings reach an optional callback once per message code, and a progress
 * hook stops decoding once the scan number passes kMaxScans. Codec's constructor installs this
 * manager before creating the library object.
 */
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
  err.pub.format_message(info, err.text);
  // Returns to the setjmp of the running RunGuarded call, which then returns false.
  std::longjmp(err.jump, 1);
}

// Warnings (level -1) go to the callback; trace messages are never shown.
void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  ErrorManager& err = Manager(info);
  ++err.pub.num_warnings;
  const int code = err.pub.msg_code;
  // Every warning is counted, but each code reaches the callback only once, and codes outside the
  // bitset are never passed on.
  if (!err.warn || code < 0 || size_t(code) >= err.warned.size() || err.warned[size_t(code)])
    return;
  err.warned[size_t(code)] = true;
  char text[JMSG_LENGTH_MAX];
  err.pub.format_message(info, text);
  // Nothing may unwind through the library; a warning that cannot be passed on
  // is not worth failing the picture for.
  try {
    (*err.warn)(text);
  } catch (...) {
  }
}
void OutputMessage(j_common_ptr) {}

void CountScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  // Called as input progresses; past kMaxScans scans the flag is set and control jumps back as an
  // error would.
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxScans) return;
  ErrorManager& err = Manager(info);
  err.tooManyScans = true;
  std::longjmp(err.jump, 1);
}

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
  err.text[0] = '\0';
  err.outOfMemory = false;
  err.tooManyScans = false;
  err.warned.reset();
  return &err.pub;
}

bool RunGuarded(ErrorManager& err, void (*step)(void*), void* context) {
  // setjmp returns 0 on the first pass and nonzero when ErrorExit or CountScans jumps back here.
  if (setjmp(err.jump) != 0) return false;
  step(context);
  return true;
}

void ThrowFailure(const ErrorManager& err) {
  // The flags take precedence over the recorded library code.
  if (err.outOfMemory) throw EOutOfMemory();
  if (err.tooManyScans) throw EInvalidGraphic(FormatMessage(msg::JpegTooManyScans, kMaxScans));
  EJPEG failure(err.code);
  failure.SetCause(err.text);
  throw failure;
}

void ThrowLibraryError(j_common_ptr info, int code) {
  ErrorManager& err = Manager(info);
  // Setting msg_code lets format_message produce this code's text, as if the library had raised
  // it; the exception is thrown directly, with no jump.
  err.pub.msg_code = code;
  err.code = code;
  err.pub.format_message(info, err.text);
  ThrowFailure(err);
}

void InstallScanCounter(jpeg_decompress_struct& info, ScanCounter& counter) {
  counter.pub.progress_monitor = CountScans;
  info.progress = &counter.pub;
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

// Instantiates the constructor defined here for both decompression and compression.
template class Codec<jpeg_decompress_struct>;
template class Codec<jpeg_compress_struct>;

}  // namespace jpeg
}  // namespace tw
