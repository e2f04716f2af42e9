/*
 * Writes a GIF's header, colour tables, frame blocks and trailer straight to a stream from values
 * the caller gives. The order is WriteScreen, then WriteFrame for each frame, then WriteTrailer.
 * Image data is handed to EncodeLZW.
 */
#include "gif/GifFrameWriter.h"

#include "gif/GIFStreamIO.h"
#include "gif/GifExtensionBlocks.h"
#include "gif/LzwEncoder.h"
#include "raster/Stream.h"

namespace tw {

// The fewest bits, at least 1, whose power of two holds n entries. For example, n = 5 tries 2 and
// 4, then stops at 8 and gives 3; n <= 0 gives 0.
int BitsForColors(int n) {
  if (n <= 0) return 0;
  int bits = 1;
  while ((1 << bits) < n) ++bits;
  return bits;
}

void WriteScreen(TStream& stream, const TGIFScreenDescriptor& descriptor,
                 std::span<const TGIFColor> globalColors, int version) {
  // Bytes 0 to 5 are the signature: version 1 gives "87a" and any other value gives "89a".
  uint8_t bytes[13] = {'G', 'I', 'F', '8', version == 1 ? uint8_t('7') : uint8_t('9'), 'a'};
  PutU16LE(bytes + 6, descriptor.Width);
  PutU16LE(bytes + 8, descriptor.Height);
  bytes[10] = descriptor.PackedFields;
  bytes[11] = descriptor.BackgroundColorIndex;
  bytes[12] = descriptor.AspectRatio;
  stream.WriteBuffer(bytes, sizeof bytes);
  // Bit 0x80 of the packed fields announces a global table, and only then are the colours written.
  if (descriptor.PackedFields & 0x80) WriteColorTable(stream, globalColors);
}

void WriteColorTable(TStream& stream, std::span<const TGIFColor> colors) {
  // Entries past 256 are dropped.
  const int count = static_cast<int>(std::min<size_t>(colors.size(), 256));
  if (count == 0) return;
  uint8_t bytes[3 * 256];
  for (int i = 0; i < count; ++i) {
    bytes[3 * i] = colors[i].Red;
    bytes[3 * i + 1] = colors[i].Green;
    bytes[3 * i + 2] = colors[i].Blue;
  }
  stream.WriteBuffer(bytes, int64_t(3) * count);
  static constexpr uint8_t black[3] = {0, 0, 0};
  // Padding to a power of two: 5 entries get 3 black ones to make 8, and 1 entry gets 1 to make 2.
  for (int i = count; i < (1 << BitsForColors(count)); ++i) stream.WriteBuffer(black, 3);
}

void WriteFrame(TStream& stream, const TGifFrameView& frame, int bitsPerPixel, int colorLimit) {
  for (const TGifExtensionValue& extension : frame.Extensions)
    WriteExtensionBlock(stream, extension);
  const TGIFImageDescriptor& d = frame.Descriptor;
  // A frame with no pixels or a zero side is written as its extensions alone.
  if (frame.Pixels.empty() || d.Width == 0 || d.Height == 0) return;
  uint8_t bytes[10] = {gifbyte::ImageSeparator};
  PutU16LE(bytes + 1, d.Left);
  PutU16LE(bytes + 3, d.Top);
  PutU16LE(bytes + 5, d.Width);
  PutU16LE(bytes + 7, d.Height);
  bytes[9] = d.PackedFields;
  stream.WriteBuffer(bytes, sizeof bytes);
  WriteColorTable(stream, frame.LocalColors);
  EncodeLZW(stream, static_cast<uint8_t>(bitsPerPixel), d.Width, d.Height, frame.Pixels.data(),
            colorLimit);
}

void WriteTrailer(TStream& stream) {
  WriteOneByte(stream, gifbyte::Trailer);
}

}  // namespace tw
