// libjpeg plumbing behind TJPEGImage: the error manager, the guarded call that
// keeps setjmp away from C++ objects, the compressor/decompressor owners, the
// in-memory source and destination, and the decode/encode passes.
#pragma once

#include <bitset>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <jpeglib.h>

#include "raster/Jpeg.h"

namespace tw {
enum class TRasterFormat;
class TRowDecoder;
}  // namespace tw

namespace tw::jpeg {

// Receives libjpeg's warnings in its own words.
using WarningCallback = std::function<void(const std::string& message)>;

// The library calls error_exit on a fatal error; ours records the message code
// and its text and jumps back to RunGuarded. Warnings go to warn when one is
// set, each message code once per codec (damaged data can repeat a warning for
// every block); trace messages are dropped.
struct ErrorManager {
  jpeg_error_mgr pub;  // first member: the library sees only this part
  std::jmp_buf jump;
  int code = 0;
  char text[JMSG_LENGTH_MAX] = {};
  // Set when one of our own callbacks could not allocate.
  bool outOfMemory = false;
  // Set when the scan counter stopped a file of more than kMaxScans scans.
  bool tooManyScans = false;
  const WarningCallback* warn = nullptr;
  std::bitset<256> warned;
};

// Scans a decoder reads before it gives up: real progressive files have about
// ten, while each scan of a crafted file can cost a pass over the whole picture.
inline constexpr int kMaxScans = 500;

// The bytes of a JPEG file up to the end of its picture (the end-of-image marker;
// what follows is never decoded), read a chunk at a time. EInvalidGraphic "File too
// large ..." when the file, or the bytes before the end of its picture, are more
// than a picture within the limits, or of the size its frame states, can need.
TByteBuffer ReadPicture(const std::string& path);

// Points cinfo's error handling at err (before the struct is created).
jpeg_error_mgr* InitErrorManager(ErrorManager& err);

// Runs step(context) with a jump target armed. Returns false when the library
// raised a fatal error; the frames it jumped over must hold no objects with
// destructors, which is why steps only call the library on plain data.
bool RunGuarded(ErrorManager& err, void (*step)(void*), void* context);

// EOutOfMemory when our own callback failed to allocate, the scan limit's
// EInvalidGraphic when the scan counter stopped, else EJPEG with the code and the
// library's text for it as the cause.
[[noreturn]] void ThrowFailure(const ErrorManager& err);

// Calls fn() under RunGuarded and throws after the jump, never through libjpeg.
template <typename Fn>
void Guarded(ErrorManager& err, Fn& fn) {
  static_assert(std::is_trivially_destructible_v<Fn>, "a guarded step must hold plain data only");
  if (!RunGuarded(
          err, [](void* p) { (*static_cast<Fn*>(p))(); }, &fn))
    ThrowFailure(err);
}

// Owns a libjpeg compressor or decompressor; destroyed on every path.
template <typename Info>
class Codec {
 public:
  Codec();
  ~Codec() { jpeg_destroy(reinterpret_cast<j_common_ptr>(&info)); }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  template <typename Fn>
  void Run(Fn fn) {
    Guarded(err, fn);
  }

  Info info{};
  ErrorManager err;
};
// EJPEG for code with the library's text as the cause, for failures we detect
// ourselves between library calls.
[[noreturn]] void ThrowLibraryError(j_common_ptr info, int code);

// Stops decoding (through the error path) once the file has more than kMaxScans
// scans; installed while decoding.
struct ScanCounter {
  jpeg_progress_mgr pub;  // first member
};
void InstallScanCounter(jpeg_decompress_struct& info, ScanCounter& counter);

extern template class Codec<jpeg_decompress_struct>;
extern template class Codec<jpeg_compress_struct>;
using Decompressor = Codec<jpeg_decompress_struct>;
using Compressor = Codec<jpeg_compress_struct>;

// The in-memory source: hands out the data in 4096-byte chunks; an empty input is
// the library's empty-input error, and running out later supplies an end-of-image
// marker (after the premature-end warning) so truncated files decode as far as
// they go.
struct MemorySource {
  jpeg_source_mgr pub;  // first member
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};
void InstallMemorySource(jpeg_decompress_struct& info, MemorySource& source,
                         std::span<const uint8_t> data);

// The in-memory destination: output is gathered in a 4096-byte buffer and each
// full buffer, then the remainder, is appended to out.
struct MemoryDestination {
  jpeg_destination_mgr pub;  // first member
  TByteBuffer* out = nullptr;
  JOCTET buffer[4096];
};
void InstallMemoryDestination(jpeg_compress_struct& info, MemoryDestination& destination,
                              TByteBuffer& out);

// What loading needs from the header.
struct Header {
  int width = 0;
  int height = 0;
  bool grayscale = false;
  bool multipleScans = false;
};
// Warnings met while reading the header are dropped: decoding meets them again.
Header ReadHeader(std::span<const uint8_t> data);

// Output size at the settings' scale.
struct Size {
  int width = 0;
  int height = 0;
};
Size ScaledSize(std::span<const uint8_t> data, const TJPEGDefaults& settings);

// A file's output rows in order, top row first, as Decode puts them into a raster
// (rf24Bit: blue, green, red; rf8Bit: indices into Palette()), for a caller that
// passes them on as they come instead of keeping the picture. The constructor
// reads the header and makes Decode's checks; Start begins decompressing.
// Warnings go to warn when it is set.
class TRowReader {
 public:
  // How decoded rows reach the caller.
  enum class Output {
    Bgr,      // three bytes per pixel straight into the caller's rows
    Indexed,  // palette indices
    Cmyk,     // four bytes per pixel into a row of our own, converted to BGR
  };

  TRowReader(std::span<const uint8_t> data, const TJPEGDefaults& settings, WarningCallback warn);
  ~TRowReader();
  TRowReader(const TRowReader&) = delete;
  TRowReader& operator=(const TRowReader&) = delete;

  TRasterFormat Format() const;
  void Start();
  // Output size, known once constructed.
  int Width() const;
  int Height() const;
  // The colour map of rf8Bit output (after Start), else none.
  PaletteRef Palette() const;
  // The next count rows (fewer at the bottom) into rows[0], rows[1], ..., each room
  // for Width() pixels of Format(). On failure the rows read so far stay.
  void Read(uint8_t* const* rows, int count);
  // The row the next Read begins with.
  int NextRow() const;
  void Finish();

 private:
  WarningCallback warn_;
  MemorySource source_;
  ScanCounter counter_;
  Decompressor d_;
  Output output_ = Output::Bgr;
  std::vector<uint8_t> inkRow_;
};

// Decodes data into the empty raster. On failure the rows decoded so far stay.
// Pictures beyond the pixel limit and files of too many scans are refused before
// their rows are allocated or decoded. Warnings go to warn when it is set.
void Decode(std::span<const uint8_t> data, const TJPEGDefaults& settings, TBitmap& raster,
            const WarningCallback* warn = nullptr);

// What a compressor is told beyond the picture's size: the settings' choices and
// the luma sampling (the library's default 2x2; other layouts serve tests of the
// strip encoder). Grayscale ignores the sampling.
struct CompressSetup {
  int quality = 90;
  bool grayscale = false;
  bool progressive = false;
  int lumaH = 2;
  int lumaV = 2;
  // Rows of 8-bit indices widened to 24 bits like any other format, rather than
  // compressed from their palette's component values: the same bytes, slower.
  // Tests and the fuzzer compare the two ways.
  bool widenIndexed = false;
};
CompressSetup SetupFor(const TJPEGDefaults& settings);

// Sets size, input format and every parameter of setup on a new compressor.
void Configure(Compressor& c, int width, int height, const CompressSetup& setup);

// The rows a compression reads: row y at row(y), as 24-bit BGR or, with widen
// set, in the layout widen decodes to it. The rows may still be arriving while
// compression runs: ready(n), when set, blocks until rows [0, n) may be read and
// answers false when they never will be.
struct TCompressSource {
  int width = 0;
  int height = 0;
  std::function<const uint8_t*(int y)> row;
  const TRowDecoder* widen = nullptr;
  std::function<bool(int rows)> ready;
};

// Compresses rows [first, first + count) of source as a picture of their own; the
// file's bytes go to out.
void CompressRows(const TCompressSource& source, int first, int count, const CompressSetup& setup,
                  TByteBuffer& out);
// The same over a raster of any format, as 24-bit colour.
void CompressRows(const TBitmap& raster, int first, int count, const CompressSetup& setup,
                  TByteBuffer& out);

// Compresses a raster of any format as 24-bit colour; the output only exists once
// compression has finished. Up to threads threads share a large baseline picture;
// the bytes are the same for any count.
TByteBuffer Encode(const TBitmap& raster, const TJPEGDefaults& settings, int threads = 1);

// Largest pixel store we allocate: the raster model keeps sizes in signed 32 bits.
inline constexpr int64_t kMaxPixelStoreBytes = 0x7FFFFFFF;

}  // namespace tw::jpeg
