// Walks the entropy-coded data of a baseline scan MCU by MCU without decoding
// coefficients: codes and the value bits after them are only counted. The strip
// encoder uses it to find where an MCU row's bits begin and end in data it has
// just compressed itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tw::jpeg {

// One Huffman table, as the walker needs it: for each code the bits it takes with
// its value bits, and for AC codes how far along the block it moves.
class HuffmanSkipTable {
 public:
  struct Step {
    uint8_t bits = 0;     // code and value bits; 0: no code starts here
    uint8_t advance = 0;  // AC: coefficients passed; 0 ends the block (EOB)
  };

  // From the number of codes of each length (counts[1..16]) and their symbols in
  // code order. False when the counts overflow a prefix code, when a DC size or an
  // AC symbol has no meaning in a baseline scan.
  bool Build(const uint8_t (&counts)[17], const uint8_t* symbols, bool ac);

  // The step for the code at the front of next16 (the next 16 bits, first bit
  // highest).
  Step Lookup(uint32_t next16) const {
    const Step fast = fast_[next16 >> (16 - kFastBits)];
    return fast.bits ? fast : SlowLookup(next16);
  }

 private:
  static constexpr int kFastBits = 10;
  Step SlowLookup(uint32_t next16) const;
  Step StepFor(int length, uint8_t symbol) const;

  bool ac_ = false;
  std::array<Step, 1 << kFastBits> fast_{};
  // Canonical decoding of codes longer than kFastBits: the largest code of each
  // length (-1 when none) and the offset from a code to its symbol's index.
  std::array<int32_t, 17> maxCode_{};
  std::array<int32_t, 17> symbolOffset_{};
  std::array<uint8_t, 256> symbols_{};
};

// Where the blocks of one scan come from: MCUs per row, and for each block of an
// MCU the DC and AC table it is coded with.
struct ScanLayout {
  int mcusPerRow = 0;
  int mcuHeight = 0;  // picture rows per MCU row
  struct Block {
    uint8_t dcTable = 0;
    uint8_t acTable = 0;
  };
  std::vector<Block> blocks;
  std::array<HuffmanSkipTable, 4> dc;
  std::array<HuffmanSkipTable, 4> ac;
};

// The 64 bits from bit position pos of data on, first bit highest; at least 57 of
// them are the data's own. Reads 8 bytes from byte pos / 8.
inline uint64_t BitsAt(const uint8_t* data, uint64_t pos) {
  uint64_t word;
  std::memcpy(&word, data + (pos >> 3), sizeof word);
  return __builtin_bswap64(word) << (pos & 7);
}

// Bytes of slack the walker may read past the data's end: the caller keeps them
// readable after every buffer it walks.
inline constexpr size_t kScanReadSlack = 512;

// Moves bit position pos over count MCUs of the unstuffed entropy data and sets
// lastAcBegin to where the AC codes of the last block walked begin. False when a
// code is not in its table or the walk passes limitBits; pos is then unspecified.
bool SkipMcus(const ScanLayout& layout, const uint8_t* data, uint64_t limitBits, uint64_t& pos,
              uint64_t count, uint64_t& lastAcBegin);

}  // namespace tw::jpeg
