/*
 * Byte-level helpers for the GIF codec. Short reads either raise the GIF premature-end error or
 * come back as a count or an empty optional. Data sub-blocks are chains of a length byte followed
 * by that many bytes, ended by a zero length; these helpers skip such chains, read them as text
 * lines and write them back.
 */
#include "gif/GIFStreamIO.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFException.h"
#include "gif/GIFMessages.h"
#include "raster/Stream.h"

namespace tw {

void ReadOrPrematureEnd(TStream& stream, std::span<uint8_t> out) {
  if (ReadUpTo(stream, out) != out.size()) RaiseGIFError(gifmsg::PrematureEnd);
}

size_t ReadUpTo(TStream& stream, std::span<uint8_t> out) {
  TByteReader reader(stream);
  return reader.ReadUpTo(out);
}

std::optional<uint8_t> ReadOneByte(TStream& stream) {
  uint8_t b;
  if (ReadUpTo(stream, std::span<uint8_t>(&b, 1)) != 1) return std::nullopt;
  return b;
}

// A missing length byte ends the loop as a zero length does, so a chain cut off by the end of the
// data returns without an error.
void SkipSubBlocks(TStream& stream) {
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    stream.Seek(*size, TSeekOrigin::Current);
  }
}

void WriteOneByte(TStream& stream, uint8_t value) {
  stream.WriteBuffer(&value, 1);
}

// Each block gives exactly one line, so text that runs across blocks comes back split. For
// example, a 5-byte block "ab\0cd" gives "ab", and a block starting with 0x00 gives an empty line.
void ReadSubBlockLines(TStream& stream, std::vector<std::string>& lines) {
  lines.clear();
  uint8_t block[255];
  for (;;) {
    const auto size = ReadOneByte(stream);
    if (!size || *size == 0) return;
    // A length byte whose block is cut short raises premature end, whereas a missing length byte
    // just ends the list.
    ReadOrPrematureEnd(stream, std::span<uint8_t>(block, *size));
    const auto* end = static_cast<const uint8_t*>(std::memchr(block, 0, *size));
    const size_t length = end ? static_cast<size_t>(end - block) : *size;
    lines.emplace_back(reinterpret_cast<const char*>(block), length);
  }
}

// A 600-byte line is written as blocks of 255, 255 and 90 bytes, which reads back as three lines.
// An empty line writes no block at all.
void WriteSubBlockLines(TStream& stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    size_t done = 0;
    while (done < line.size()) {
      const size_t n = std::min<size_t>(255, line.size() - done);
      WriteOneByte(stream, static_cast<uint8_t>(n));
      stream.WriteBuffer(line.data() + done, static_cast<int64_t>(n));
      done += n;
    }
  }
  // The terminator is written even for an empty list, giving a single zero byte.
  WriteOneByte(stream, 0);
}

}  // namespace tw
