// GIF LZW decoding on its own: data sub-blocks in, rows of colour indices out.
//
// The decoder knows nothing of frames, streams or documents. A source hands it
// the data one sub-block at a time; a sink gives it bands of whole rows to fill
// in the order the data holds them; what it noticed comes back as a value. The
// only failure it raises is GIFException "Circular decoder table entry".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace tw {

// The image data's sub-blocks, one per call. A data sub-block is never empty;
// an empty span is the block terminator; nullopt means the data ended without
// one. The bytes stay valid until the next call. The decoder asks again only
// while the last answer was a data sub-block.
class TLzwSource {
 public:
  virtual ~TLzwSource() = default;
  virtual std::optional<std::span<const uint8_t>> NextSubBlock() = 0;
};

// Image data held in memory, taken as a stream of it would be: a sub-block
// that announces more bytes than remain gives what there is and ends the data.
class TMemorySubBlocks final : public TLzwSource {
 public:
  explicit TMemorySubBlocks(std::span<const uint8_t> data) : data_(data) {}
  std::optional<std::span<const uint8_t>> NextSubBlock() override;
  // The bytes taken so far.
  size_t Position() const { return pos_; }
  bool Truncated() const { return truncated_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool truncated_ = false;
};

// Where the pixels go: bands of one or more whole rows, each asked for once the
// one before is full. Asking for the next band hands the previous one over.
class TLzwRowSink {
 public:
  virtual ~TLzwRowSink() = default;
  // The next band, or an empty span once every row has been given.
  virtual std::span<uint8_t> NextBand() = 0;
  // Memory that holds every band and keeps what was written into it until the
  // decoding ends: long strings are then copied from where they were written
  // before. Empty when bands are handed on as they fill.
  virtual std::span<const uint8_t> Kept() const { return {}; }
};

// What a decoding noticed besides its pixels.
struct TLzwOutcome {
  // Pixels written, counted in the order of the data.
  int64_t pixels = 0;
  // The data ended before every band was full.
  bool ended = false;
  // A code was needed after the block terminator with no bits left: the
  // warning "Decoder bit buffer under-run".
  bool underrun = false;
};

// Invariants, asserted in debug builds:
// - Codes are taken least significant bit first; the low bits_ (< 64) bits of
//   acc_ are unread, any above them are the following bytes' own. The
//   sub-block being read is block_ from blockPos_ up to BlockEnd, where each
//   sub-block is copied in to end.
// - Entries below nextFree_ are defined; every entry's chain walk ends at a
//   root code (below clear) or raises the failure, and no string is longer than
//   the stack. Entries from nextFree_ up to madeTop_ may hold strings of an
//   earlier table and are wiped before a damaged stream could reach them.
// - While sound_, every entry below nextFree_ points back to an older one and
//   oldCode_ is a defined entry: a string's word (strings_) gives its true
//   length and first pixels, and the straight path is exact.
// - A string's place (where_), when it lies in the kept memory with room for
//   the copy's whole blocks, holds the string whole: copying it reads only
//   kept memory, writes only the current band, never overlaps itself on the
//   way, and yields what the chain walk yields (the four facts CheckKeptCopy
//   asserts).
// - The width grows when an entry makes nextFree_ reach 1 << codeWidth_, never
//   past 12 bits; nextFree_ never passes TableSize.
class TLzwDecoder {
 public:
  static constexpr int MaxMinCodeSize = 11;

  // minCodeSize: 0 to MaxMinCodeSize (a larger one cannot be decoded in 12-bit
  // codes; the caller decides what such data means).
  explicit TLzwDecoder(int minCodeSize);
  TLzwDecoder(const TLzwDecoder&) = delete;
  TLzwDecoder& operator=(const TLzwDecoder&) = delete;

  // Fills the sink's bands until they are full or the data ends, then reads
  // one more pixel and drops it, so that an end code right after the image is
  // taken too. Pixels the data did not reach are left as the sink had them,
  // except the rest of the band where the data ended (see Unwritten).
  TLzwOutcome Decode(TLzwSource& source, TLzwRowSink& sink);
  // Reads the codes of count pixels without storing them: the same codes,
  // outcome and failures as Decode, in time that follows the data.
  TLzwOutcome Skip(TLzwSource& source, int64_t count);

  // The part of the current band from where writing stopped: its bytes are
  // undefined after a stop (a long string may be copied in whole blocks past
  // its end). Also valid after a failure.
  std::span<uint8_t> Unwritten() const;
  // The block terminator has been read: nothing of the image data is left.
  bool TerminatorSeen() const { return terminatorSeen_; }

 private:
  static constexpr int TableSize = 4096;
  static constexpr int MaxCodeWidth = 12;
  static constexpr int StackSize = 8192;

  template <bool Store>
  bool Run(TLzwSource& source, uint8_t* out, int64_t count);
  int Straight(uint8_t*& outRef, int64_t& countRef);
  [[gnu::noinline]] void WriteLong(int code, int old, bool known, int length, int first,
                                   uint8_t* out, const uint8_t* outEnd);
  void DiscardOne(TLzwSource& source);
  bool Ended(uint8_t* out);
  void ResetTable();
  void LoseSoundness();
  void Push(int value);
  bool Expand(TLzwSource& source, int code);
  void AddEntry(int previous, int first);
  void Define(int& next, int& width, uint64_t made, const uint8_t* place, int previous, int first);
  void Enter(int next, uint64_t made, const uint8_t* place, int previous, int first);
  void Count(int& next, int& width);
  bool Stop();
  int FetchCode(TLzwSource& source);
  int FetchCodeSlowly(TLzwSource& source);
  bool NextBlock(TLzwSource& source);
  void CheckKeptCopy(const uint8_t* from, int n, const uint8_t* out, const uint8_t* bandEnd,
                     int code) const;
  void CheckInvariants() const;

  int minCodeSize_;
  int clear_ = 0, end_ = 0;
  int codeWidth_ = 0, nextFree_ = 0;
  int madeTop_ = 0;  // entries from nextFree_ up to here may hold old strings
  int firstCode_ = 0, oldCode_ = 0;
  bool fresh_ = true, ended_ = false, terminatorSeen_ = false, dataEnded_ = false;
  bool sound_ = false;
  bool underrun_ = false;
  uint64_t acc_ = 0;
  int bits_ = 0;
  // The sub-block being read, copied in to end at BlockEnd: at a fixed place in
  // the decoder, the hot loop reads it with one register for where it is.
  static constexpr int BlockEnd = 255;
  std::array<uint8_t, BlockEnd> block_{};
  int blockPos_ = BlockEnd;
  // What the straight path reads of a string: its length in the top 16 bits
  // and its first pixels below, the first in the low byte; in one word so that
  // the table the commonest codes read stays small. The clear and end codes
  // have length 0, which no string has. The spare entry past the end takes the
  // straight path's entry once the table is full; no code reaches it.
  std::array<uint64_t, TableSize + 1> strings_{};
  // Where a string was written in full, if anywhere (see WriteLong).
  std::array<const uint8_t*, TableSize + 1> where_{};
  // The chain the stack walk follows: prefix code | last pixel << 16.
  std::array<uint32_t, TableSize + 1> chain_{};
  // Where the last string was written, when the next one follows it directly.
  const uint8_t* previous_ = nullptr;
  // The kept memory (see TLzwRowSink::Kept); null when there is none.
  const uint8_t* kept_ = nullptr;
  const uint8_t* keptEnd_ = nullptr;
  uint8_t* out_ = nullptr;      // how far the current band is written
  uint8_t* bandEnd_ = nullptr;  // the end of the current band
  std::array<uint16_t, StackSize> stack_{};
  int top_ = 0;
};

}  // namespace tw
