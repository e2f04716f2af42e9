// GIF LZW encoding on its own: pixels in, codes packed into data sub-blocks out.
//
// The compressor knows nothing of frames or streams. It takes the pixels in
// storage order in pieces of any size (rows, bands of rows, a whole frame) and
// hands each complete sub-block to the sink given with the call; the caller
// writes the minimum code size byte before and the block terminator after.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tw {

class TLzwStringTable;

// Complete data sub-blocks, the length byte in front of the data.
class TSubBlockSink {
 public:
  virtual ~TSubBlockSink() = default;
  virtual void Put(std::span<const uint8_t> sizeAndData) = 0;
};

// A clear code first and whenever the code table is full; codes grow from
// minimum code size + 1 bits up to 12.
//
// Invariants, asserted in debug builds:
// - Codes are packed least significant bit first; the accumulator holds
//   bitCount_ (< 8) bits between codes and none above them.
// - Codes are assigned from clear + 2 up to LastCode: the table is cleared one
//   code early, so 4095 is never used and a decoder's table never fills to its
//   last entry; the width never passes 12 bits.
// - The current string is the longest one in the table that the pixels since
//   the last emitted code spell; currentSlot_ is its slot in the table.
// - block_[0] is kept for the length byte; block_[1 .. fill_) hold data, never
//   all 255 bytes between calls.
class TLzwCompressor {
 public:
  // minCodeSize: 2 to 8. Every pixel must be below colorLimit.
  TLzwCompressor(int minCodeSize, int colorLimit);
  TLzwCompressor(const TLzwCompressor&) = delete;
  TLzwCompressor& operator=(const TLzwCompressor&) = delete;

  // The next pixels in storage order. A pixel not below the colour limit fails
  // with GIFException "Color not in color table"; the full sub-blocks handed
  // over stay, the partial one is dropped.
  void Append(std::span<const uint8_t> pixels, TSubBlockSink& out);
  // The last string, the end code, the last partial byte and sub-block. At
  // least one pixel must have been appended.
  void Finish(TSubBlockSink& out);

 private:
  static constexpr int LastCode = 4094;
  static constexpr int MaxCodeWidth = 12;

  // The encoding loop over pixels already checked against the colour limit.
  void Encode(const uint8_t* p, const uint8_t* end, TSubBlockSink& out);
  void EmitCode(int code, TSubBlockSink& out);
  void StartTable(TSubBlockSink& out);
  void Flush(TSubBlockSink& out);

  int colorLimit_;
  int initialCodeWidth_;
  int clearCode_, endCode_, firstFreeCode_;
  int codeWidth_;
  // The next code past which the width grows, or past which the table is full
  // once the width is 12: one compare per emitted code covers both.
  int codeLimit_;
  int nextCode_ = 0;
  int currentSlot_ = -1;  // none before the first pixel
  uint64_t accumulator_ = 0;
  int bitCount_ = 0;
  TLzwStringTable& table_;
  // Eight bytes of room past the sub-block for whole-word stores.
  std::array<uint8_t, 256 + 8> block_{};
  int fill_ = 1;
  // Where the run of one pixel that the last run string ran into ends, within
  // one call of Encode: each string along a long run is one longer than the
  // last, and the run is scanned once, not once for each.
  const uint8_t* runEnd_ = nullptr;
};

}  // namespace tw
