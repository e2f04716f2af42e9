#include "gif/GifFrameReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <limits>
#include <memory>
#include <span>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "gif/GIFStreamIO.h"
#include "gif/GifExtensionBlocks.h"
#include "gif/LzwDecoder.h"
#include "raster/PixelLimit.h"
#include "raster/Stream.h"

namespace tw {

namespace {

void Warn(const TGifWarningSink& warn, const char* message) {
  if (warn) warn(message);
}

bool IsGIFSignature(const uint8_t* bytes) {
  char text[3];
  for (int i = 0; i < 3; ++i) {
    // The signature is text: it ends at a 0 byte.
    if (bytes[i] == 0) return false;
    text[i] = static_cast<char>(std::toupper(bytes[i]));
  }
  return text[0] == 'G' && text[1] == 'I' && text[2] == 'F';
}

// Skips 0x00 bytes; the first other byte, or none at the end of the data.
std::optional<uint8_t> NextNonZero(TStream& stream) {
  for (;;) {
    const auto b = ReadOneByte(stream);
    if (!b || *b != 0) return b;
  }
}

// The sub-blocks as the stream holds them. One that announces more bytes than
// the stream has left gives what there is, with the warning "Premature end of
// data", and ends the data.
class TStreamSubBlocks final : public TLzwSource {
 public:
  TStreamSubBlocks(TStream& stream, const TGifWarningSink& warn) : stream_(stream), warn_(warn) {}

  std::optional<std::span<const uint8_t>> NextSubBlock() override {
    if (ended_) return std::nullopt;
    const auto size = ReadOneByte(stream_);
    if (!size) {
      ended_ = true;
      return std::nullopt;
    }
    int64_t n = *size;
    TByteReader reader(stream_);
    const int64_t left = reader.Remaining();
    if (n > left) {
      Warn(warn_, gifmsg::PrematureEnd);
      n = left;
      ended_ = true;
      if (n == 0) return std::nullopt;
    }
    const std::span<uint8_t> bytes(block_.data(), static_cast<size_t>(n));
    ReadOrPrematureEnd(stream_, bytes);
    return bytes;
  }

 private:
  TStream& stream_;
  const TGifWarningSink& warn_;
  bool ended_ = false;
  std::array<uint8_t, 255> block_{};
};

// Rows of an interlaced frame: every 8th from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
class TInterlaceRows {
 public:
  explicit TInterlaceRows(int height) : height_(height) {}
  int Row() const { return row_; }
  void Next() {
    row_ += step_;
    while (row_ >= height_) {
      if (pass_ > 0) step_ /= 2;
      ++pass_;
      row_ = step_ / 2;
    }
  }

 private:
  int height_;
  int row_ = 0, step_ = 8, pass_ = 0;
};

// The frame's pixels as the data fills them: all of them in one band, or in bands
// of bandRows rows that a watch hears of as each fills, or an interlaced frame's
// rows one by one in the order of its passes.
class TFrameRows final : public TLzwRowSink {
 public:
  TFrameRows(std::span<uint8_t> pixels, int width, int height, bool interlaced, TGifRowWatch* watch,
             int bandRows)
      : pixels_(pixels),
        width_(width),
        height_(height),
        interlaced_(interlaced),
        watch_(interlaced ? nullptr : watch),
        bandRows_(watch_ && bandRows > 0 ? bandRows : height),
        rows_(height) {}

  std::span<uint8_t> NextBand() override {
    if (interlaced_) {
      if (pixels_.empty() || given_ == height_) return {};
      if (given_ > 0) rows_.Next();
      ++given_;
      return pixels_.subspan(size_t(rows_.Row()) * width_, size_t(width_));
    }
    const int first = given_;
    if (pixels_.empty() || first >= height_) return {};
    if (watch_ && first > 0) watch_->RowsDone(pixels_, first);
    given_ = first + std::min(bandRows_, height_ - first);
    return pixels_.subspan(size_t(first) * width_, size_t(given_ - first) * width_);
  }
  std::span<const uint8_t> Kept() const override { return pixels_; }

 private:
  std::span<uint8_t> pixels_;
  int width_, height_;
  bool interlaced_;
  TGifRowWatch* watch_;
  int bandRows_;
  TInterlaceRows rows_;
  int given_ = 0;  // interlaced: rows given; else rows given in bands
};

// However the decoding ends, a failure included, pixels the data did not set
// get the fill value: all of them up to the end for a frame not filled
// beforehand (toEnd), else the rest of the band where the data ended.
class TFillUnwritten {
 public:
  TFillUnwritten(std::span<uint8_t> pixels, uint8_t fill, bool toEnd)
      : pixels_(pixels), fill_(fill), toEnd_(toEnd) {}
  TFillUnwritten(const TFillUnwritten&) = delete;
  TFillUnwritten& operator=(const TFillUnwritten&) = delete;
  ~TFillUnwritten() {
    const std::span<uint8_t> rest = decoder_ ? decoder_->Unwritten() : std::span<uint8_t>{};
    if (rest.data() != nullptr) {
      // Bands after the one where the data ended were never given.
      const auto end = toEnd_ ? pixels_.end() : rest.end();
      std::fill(rest.begin(), end, fill_);
    } else if (toEnd_) {
      std::fill(pixels_.begin(), pixels_.end(), fill_);
    }
  }
  void Follow(const TLzwDecoder* decoder) { decoder_ = decoder; }

 private:
  std::span<uint8_t> pixels_;
  uint8_t fill_;
  bool toEnd_;
  const TLzwDecoder* decoder_ = nullptr;
};

// Tells a watch that every row is final once the frame's decoding is over (the
// fill included: declared before the filler, it ends after it), or that the
// load failed, before the pixels can go.
class TWatchedRows {
 public:
  TWatchedRows(TGifRowWatch* watch, std::span<const uint8_t> pixels, int height)
      : watch_(watch), pixels_(pixels), height_(height), exceptions_(std::uncaught_exceptions()) {}
  TWatchedRows(const TWatchedRows&) = delete;
  TWatchedRows& operator=(const TWatchedRows&) = delete;
  ~TWatchedRows() {
    if (!watch_) return;
    if (std::uncaught_exceptions() > exceptions_)
      watch_->Abandon();
    else
      watch_->RowsDone(pixels_, height_);
  }

 private:
  TGifRowWatch* watch_;
  std::span<const uint8_t> pixels_;
  int height_;
  int exceptions_;
};

}  // namespace

int64_t CheckedFrameBytes(int width, int height) {
  const int64_t n = int64_t(width) * height;
  if (n > std::numeric_limits<int32_t>::max()) RaiseGIFError(gifmsg::InvalidDimensions);
  return n;
}

std::vector<TGIFColor> ReadColorTable(TStream& stream, int n) {
  n = std::clamp(n, 0, 256);
  uint8_t bytes[3 * 256];
  ReadOrPrematureEnd(stream, std::span<uint8_t>(bytes, size_t(3) * n));
  std::vector<TGIFColor> colors(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) colors[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return colors;
}

// Two cases the format leaves open are closed here:
// - A minimum code size above 11 would need codes wider than 12 bits and tables
//   beyond 4096 entries. Such a frame is not decoded: it keeps its fill value,
//   the warning "Invalid LZW minimum code size" is given and the data sub-blocks
//   are skipped, so later frames still load.
// - A prefix chain that loops through several entries would never end. A string
//   longer than the stack can hold is such a loop, and fails the frame exactly
//   like a self-referencing entry: "Circular decoder table entry".
void ReadImageData(TStream& stream, const TGifWarningSink& warn,
                   const TGIFImageDescriptor& descriptor, uint8_t fill, bool storePixels,
                   TByteBuffer& pixels, TGifRowWatch* watch, int watchRows) {
  const bool inOrder = !(descriptor.PackedFields & 0x40);
  const int width = descriptor.Width, height = descriptor.Height;
  pixels.clear();
  pixels.shrink_to_fit();
  // Checked whether stored or not, so both ways fail alike.
  const int64_t n = CheckedFrameBytes(width, height);
  if (storePixels && n > 0) {
    // Memory that cannot be had is that, not a fault of the file. An interlaced
    // frame is filled first: its rows arrive out of order.
    GuardAllocation([&] { pixels.resize(static_cast<size_t>(n)); });
    if (!inOrder) std::fill(pixels.begin(), pixels.end(), fill);
  }
  const std::span<uint8_t> out(pixels);
  if (!storePixels || !inOrder || n == 0) watch = nullptr;
  const TWatchedRows watched(watch, out, height);
  // About 90 KB of tables: kept off the stack of the calling thread. Declared
  // before the filler, which asks it how far the pixels got.
  std::unique_ptr<TLzwDecoder> decoder;
  TFillUnwritten unwritten(out, fill, storePixels && inOrder);
  const auto minCodeSize = ReadOneByte(stream);
  if (!minCodeSize) return;
  if (*minCodeSize > TLzwDecoder::MaxMinCodeSize) {
    Warn(warn, gifmsg::CodeSizeTooLarge);
    SkipSubBlocks(stream);
    return;
  }
  decoder = std::make_unique<TLzwDecoder>(*minCodeSize);
  unwritten.Follow(decoder.get());
  TStreamSubBlocks source(stream, warn);
  TLzwOutcome outcome;
  if (storePixels) {
    TFrameRows rows(out, width, height, !inOrder, watch, watchRows);
    outcome = decoder->Decode(source, rows);
  } else {
    // Rows arrive in the same order of codes whatever the interlacing.
    outcome = decoder->Skip(source, int64_t(width) * height);
  }
  if (outcome.underrun) Warn(warn, gifmsg::BitBufferUnderrun);
  // An end code, data longer than the frame or a missing end code must not
  // leave the reader inside the sub-blocks.
  if (!decoder->TerminatorSeen()) SkipSubBlocks(stream);
}

std::vector<TGifExtensionValue> ReadExtensions(TStream& stream, const TGifWarningSink& warn) {
  std::vector<TGifExtensionValue> extensions;
  auto b = ReadOneByte(stream);
  while (b) {
    stream.Seek(-1, TSeekOrigin::Current);
    if (*b == gifbyte::ImageSeparator || *b == gifbyte::Trailer) break;
    if (*b != gifbyte::ExtensionIntroducer) {
      Warn(warn, gifmsg::InvalidIntroducer);
      break;
    }
    extensions.push_back(ReadExtensionBlock(stream, warn));
    b = ReadOneByte(stream);
  }
  return extensions;
}

void ReadFrame(TStream& stream, const TGifWarningSink& warn, const TGifFrameContext& context,
               TGifFrame& frame) {
  frame = {};
  frame.Extensions = ReadExtensions(stream, warn);
  const auto next = ReadOneByte(stream);
  if (!next) return;
  stream.Seek(-1, TSeekOrigin::Current);
  if (*next == gifbyte::Trailer || *next == gifbyte::BlockTerminator) return;
  uint8_t d[10];
  ReadOrPrematureEnd(stream, d);
  TGIFImageDescriptor& descriptor = frame.Descriptor;
  descriptor = {d[0], GetU16LE(d + 1), GetU16LE(d + 3), GetU16LE(d + 5), GetU16LE(d + 7), d[9]};
  frame.HasImage = true;
  if (descriptor.Width == 0 || descriptor.Height == 0) {
    if (context.Screen) {
      descriptor.Height = context.Screen->Height;
      descriptor.Width = context.Screen->Width;
    }
    Warn(warn, gifmsg::ExceedsScreen);
  }
  if (descriptor.PackedFields & 0x80)
    frame.LocalColors.Colors = ReadColorTable(stream, 2 << (descriptor.PackedFields & 7));
  CheckPixelLimit(descriptor.Width, descriptor.Height);
  const uint64_t bytes = uint64_t(descriptor.Width) * descriptor.Height;
  if (context.StorePixels && bytes > context.PixelBytesLeft) {
    // A finite allowance means a limit is set and PixelBytesLeft is part of it.
    const uint64_t needed = context.ByteLimit - context.PixelBytesLeft + bytes;
    const std::string text =
        FormatMessage(gifmsg::FramesTooLarge, static_cast<long long>(needed >> 20));
    RaiseGIFError(FormatMessage(text, static_cast<long long>(context.ByteLimit >> 20)));
  }
  // Only frame 0's rows are watched, and only when they are kept in order.
  TGifRowWatch* watch =
      context.StorePixels && !(descriptor.PackedFields & 0x40) ? context.Watch : nullptr;
  const int watchRows = watch ? watch->Begin(frame) : 0;
  ReadImageData(stream, warn, descriptor, FillIndexOf(frame.Extensions), context.StorePixels,
                frame.Pixels, watchRows > 0 ? watch : nullptr, watchRows);
}

TGifReader::TGifReader(TStream& stream, TGifWarningSink warn, TGifReadOptions options)
    : stream_(stream), warn_(std::move(warn)), options_(options) {}

TGifScreen TGifReader::ReadScreen() {
  const int64_t start = stream_.Position();
  uint8_t header[6];
  ReadOrPrematureEnd(stream_, header);
  if (!IsGIFSignature(header)) {
    // Some files carry a 4-byte prefix in front of the GIF data.
    stream_.SetPosition(start + 4);
    ReadOrPrematureEnd(stream_, header);
    if (!IsGIFSignature(header)) RaiseGIFError(gifmsg::InvalidSignature);
  }
  uint8_t d[7];
  ReadOrPrematureEnd(stream_, d);
  TGifScreen screen;
  screen.Descriptor = {GetU16LE(d), GetU16LE(d + 2), d[4], d[5], d[6]};
  if (screen.Descriptor.PackedFields & 0x80)
    screen.GlobalColors.Colors = ReadColorTable(stream_, 2 << (screen.Descriptor.PackedFields & 7));
  screen_ = screen.Descriptor;
  return screen;
}

std::optional<TGifFrame> TGifReader::NextFrame() {
  if (ended_) return std::nullopt;
  const auto b = NextNonZero(stream_);
  if (!b) {
    ended_ = true;
    return std::nullopt;
  }
  stream_.Seek(-1, TSeekOrigin::Current);
  if (*b == gifbyte::Trailer) {
    ended_ = true;
    return std::nullopt;
  }
  if (*b != gifbyte::ExtensionIntroducer && *b != gifbyte::ImageSeparator) {
    Warn(warn_, gifmsg::UnknownBlock);
    // The trailer check then reads the byte in front of the unknown one.
    stream_.Seek(-1, TSeekOrigin::Current);
    ended_ = true;
    return std::nullopt;
  }
  TGifFrameContext context;
  context.Screen = screen_;
  context.StorePixels = !options_.NoPixels && (!options_.FirstFrameOnly || framesRead_ == 0);
  context.ByteLimit = options_.ByteLimit;
  context.PixelBytesLeft = options_.ByteLimit == 0 ? UINT64_MAX : options_.ByteLimit - bytesKept_;
  if (framesRead_ == 0) context.Watch = options_.Watch;
  TGifFrame frame;
  ReadFrame(stream_, warn_, context, frame);
  bytesKept_ += frame.Pixels.size();
  ++framesRead_;
  return frame;
}

void TGifReader::ReadTrailer() {
  const auto b = ReadOneByte(stream_);
  if (b && *b != gifbyte::Trailer) Warn(warn_, gifmsg::InvalidTrailer);
}

}  // namespace tw
