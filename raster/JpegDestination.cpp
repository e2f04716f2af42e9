/*
 * A libjpeg destination manager that collects compressed bytes in a TByteBuffer. The library
 * writes into the fixed buffer of MemoryDestination; EmptyOutputBuffer appends the full buffer and
 * resets it, and TermDestination appends what the last pass left. When appending fails, the error
 * manager's outOfMemory flag is set and a library error is raised, so the failure is reported as
 * out of memory. InstallMemoryDestination wires the callbacks and must precede compression.
 */
#include <jerror.h>

#include "raster/JpegCodec.h"

namespace tw::jpeg {

namespace {

MemoryDestination& Destination(j_compress_ptr info) {
  return *reinterpret_cast<MemoryDestination*>(info->dest);
}

// Appends without letting an exception reach the library's C frames.
bool Append(TByteBuffer& out, const JOCTET* bytes, size_t count) noexcept {
  try {
    AppendBytes(out, bytes, count);
    return true;
  } catch (...) {
    return false;
  }
}

void AppendOrFail(j_compress_ptr info, size_t count) {
  MemoryDestination& dest = Destination(info);
  if (Append(*dest.out, dest.buffer, count)) return;
  // This flag makes ThrowFailure throw EOutOfMemory rather than a JPEG error.
  reinterpret_cast<ErrorManager*>(info->err)->outOfMemory = true;
  ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

void ResetBuffer(MemoryDestination& dest) {
  dest.pub.next_output_byte = dest.buffer;
  dest.pub.free_in_buffer = sizeof dest.buffer;
}

void InitDestination(j_compress_ptr info) {
  ResetBuffer(Destination(info));
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  // The library calls this with the whole buffer full.
  AppendOrFail(info, sizeof Destination(info).buffer);
  ResetBuffer(Destination(info));
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  MemoryDestination& dest = Destination(info);
  // Only the filled part: with 100 bytes still free, all but those 100 are appended.
  AppendOrFail(info, sizeof dest.buffer - dest.pub.free_in_buffer);
}

}  // namespace

void InstallMemoryDestination(jpeg_compress_struct& info, MemoryDestination& destination,
                              TByteBuffer& out) {
  destination.pub.init_destination = InitDestination;
  destination.pub.empty_output_buffer = EmptyOutputBuffer;
  destination.pub.term_destination = TermDestination;
  destination.out = &out;
  ResetBuffer(destination);
  info.dest = &destination.pub;
}

}  // namespace tw::jpeg
