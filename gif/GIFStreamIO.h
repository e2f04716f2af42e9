// The shared reading and writing routines of the GIF codec, all over TByteReader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw {

class TStream;

// Exactly out.size() bytes, else GIFException "Premature end of data": the GIF
// codec's form of TByteReader::ReadExact, whose failure is a stream read error.
void ReadOrPrematureEnd(TStream& stream, std::span<uint8_t> out);
// As many bytes as the stream still has, up to out.size().
size_t ReadUpTo(TStream& stream, std::span<uint8_t> out);
// One byte, or none at the end of the data.
std::optional<uint8_t> ReadOneByte(TStream& stream);
// Skips data sub-blocks up to and including the terminator (or the end of data).
void SkipSubBlocks(TStream& stream);
void WriteOneByte(TStream& stream, uint8_t value);
// Data sub-blocks up to the terminator (or the end of the data), each one line:
// its bytes up to the first 0x00.
void ReadSubBlockLines(TStream& stream, std::vector<std::string>& lines);
// Each line as sub-blocks of at most 255 bytes, then the terminator.
void WriteSubBlockLines(TStream& stream, const std::vector<std::string>& lines);

}  // namespace tw
