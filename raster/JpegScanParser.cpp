/*
 * Builds lookup tables that give, for each Huffman code, its length plus value bits, and walks
 * baseline scan data MCU by MCU by summing those lengths without decoding coefficients. Build
 * fills a table indexed by the first kFastBits bits and canonical per-length limits for longer
 * codes; Lookup falls back to SlowLookup for the latter. SkipMcus takes its tables from a
 * ScanLayout, so each table must be built first.
 */
#include "raster/JpegScanParser.h"

namespace tw::jpeg {

HuffmanSkipTable::Step HuffmanSkipTable::StepFor(int length, uint8_t symbol) const {
  const int size = symbol & 15;
  // A DC symbol is the size of the value bits after the code, so both lengths are added.
  if (!ac_) return {static_cast<uint8_t>(length + symbol), 0};
  if (size != 0)
    return {static_cast<uint8_t>(length + size), static_cast<uint8_t>((symbol >> 4) + 1)};
  // Only EOB (0x00) and a run of sixteen zeros (0xF0) carry no value.
  return {static_cast<uint8_t>(length), static_cast<uint8_t>(symbol == 0xF0 ? 16 : 0)};
}

bool HuffmanSkipTable::Build(const uint8_t (&counts)[17], const uint8_t* symbols, bool ac) {
  ac_ = ac;
  fast_.fill({});
  int total = 0;
  for (int length = 1; length <= 16; ++length) total += counts[length];
  if (total > 256) return false;
  for (int i = 0; i < total; ++i) {
    const uint8_t s = symbols[i];
    const bool meaningful = ac ? ((s & 15) != 0 || s == 0x00 || s == 0xF0) && (s & 15) <= 10
                               : s <= 11;  // value sizes of 8-bit samples
    if (!meaningful) return false;
    symbols_[size_t(i)] = s;
  }
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    // Canonical codes of one length are consecutive, so code + offset is the symbol's index.
    symbolOffset_[size_t(length)] = index - code;
    for (int n = 0; n < counts[length]; ++n, ++code, ++index) {
      if (length <= kFastBits) {
        const int spare = kFastBits - length;
        const Step step = StepFor(length, symbols_[size_t(index)]);
        // Every kFastBits-bit prefix beginning with this code maps to it: a 3-bit code fills 128
        // entries.
        for (int suffix = 0; suffix < (1 << spare); ++suffix)
          fast_[size_t((code << spare) | suffix)] = step;
      }
    }
    // More codes than the length can hold cannot form a prefix code.
    if (code > (int32_t{1} << length)) return false;
    maxCode_[size_t(length)] = counts[length] ? code - 1 : -1;
    code <<= 1;
  }
  return true;
}

HuffmanSkipTable::Step HuffmanSkipTable::SlowLookup(uint32_t next16) const {
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(next16 >> (16 - length));
    if (code <= maxCode_[size_t(length)])
      return StepFor(length, symbols_[size_t(code + symbolOffset_[size_t(length)])]);
  }
  return {};
}

bool SkipMcus(const ScanLayout& layout, const uint8_t* data, uint64_t limitBits, uint64_t& pos,
              uint64_t count, uint64_t& lastAcBegin) {
  for (uint64_t mcu = 0; mcu < count; ++mcu) {
    for (const ScanLayout::Block& block : layout.blocks) {
      // One block takes at most 64 codes of 16 + 15 bits, well inside the slack
      // past limitBits, so checking once a block keeps every read in bounds.
      if (pos > limitBits) return false;
      const HuffmanSkipTable& dc = layout.dc[block.dcTable];
      const HuffmanSkipTable& ac = layout.ac[block.acTable];
      HuffmanSkipTable::Step step = dc.Lookup(uint32_t(BitsAt(data, pos) >> 48));
      if (!step.bits) return false;
      pos += step.bits;
      // The DC code and its value bits are passed, so this is where the block's AC codes start.
      lastAcBegin = pos;
      for (int k = 1; k < 64;) {
        step = ac.Lookup(uint32_t(BitsAt(data, pos) >> 48));
        if (!step.bits) return false;
        pos += step.bits;
        if (!step.advance) break;
        k += step.advance;
        // A zero run that passes the block's 64th coefficient means the data is not this scan.
        if (k > 64) return false;
      }
    }
  }
  return pos <= limitBits;
}

}  // namespace tw::jpeg
