#include "gif/NetscapeColorLookup.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TW_REDUCE_SIMD 1
#endif

namespace tw {

TColorMatch TNetscapeColorLookup::MatchColor(uint8_t red, uint8_t green, uint8_t blue) const {
  return TColorMatch{IndexOf(red, green, blue), static_cast<uint8_t>(51 * Level(red)),
                     static_cast<uint8_t>(51 * Level(green)),
                     static_cast<uint8_t>(51 * Level(blue))};
}

namespace {

#ifdef TW_REDUCE_SIMD
// Where the blue, green and red bytes of sixteen pixels sit in three 16-byte
// loads (-1: not in this load), one row of shuffle indices per channel and load.
alignas(16) constexpr int8_t kPick[9][16] = {
    {0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13},
    {1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14},
    {2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15},
};

// Sixteen pixels at a time. The level (value + 3) div 51 is the high half of
// (value + 3) * 1286, equal for every byte value (checked below); the index is
// 36 * red + 6 * green + blue as with the tables. Returns the pixels done.
__attribute__((target("ssse3"))) int MapRowSsse3(const uint8_t* src, uint8_t* dst, int count) {
  const __m128i zero = _mm_setzero_si128(), three = _mm_set1_epi16(3);
  const __m128i by51 = _mm_set1_epi16(1286), by6 = _mm_set1_epi16(6), by36 = _mm_set1_epi16(36);
  auto pick = [](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(kPick[i])); };
  const __m128i b0 = pick(0), b1 = pick(1), b2 = pick(2), g0 = pick(3), g1 = pick(4), g2 = pick(5),
                r0 = pick(6), r1 = pick(7), r2 = pick(8);
  auto level = [&](__m128i bytes, bool high) {
    const __m128i wide = high ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpacklo_epi8(bytes, zero);
    return _mm_mulhi_epu16(_mm_add_epi16(wide, three), by51);
  };
  int done = 0;
  for (; done + 16 <= count; done += 16, src += 48, dst += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
    const __m128i b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1)),
                                   _mm_shuffle_epi8(v2, b2));
    const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, g0), _mm_shuffle_epi8(v1, g1)),
                                   _mm_shuffle_epi8(v2, g2));
    const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, r0), _mm_shuffle_epi8(v1, r1)),
                                   _mm_shuffle_epi8(v2, r2));
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
      half[h] = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(level(r, h), by36), _mm_mullo_epi16(level(g, h), by6)),
          level(b, h));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(half[0], half[1]));
  }
  return done;
}

// Thirty-two pixels at a time: each 128-bit half holds sixteen pixels laid out
// as above (the first 48 bytes in the low halves, the next 48 in the high ones),
// so the same byte shuffles and arithmetic apply half by half.
__attribute__((target("avx2"))) int MapRowAvx2(const uint8_t* src, uint8_t* dst, int count) {
// Local shorthands: lambdas would not take the function's instruction set.
#define TW_BOTH(i) \
  _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPick[i])))
#define TW_LOAD(low, high) \
  _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low))
#define TW_PICK(a, b, c)                                                                   \
  _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, a), _mm256_shuffle_epi8(v1, b)), \
                  _mm256_shuffle_epi8(v2, c))
#define TW_LEVEL(bytes, unpack) \
  _mm256_mulhi_epu16(_mm256_add_epi16(unpack(bytes, zero), three), by51)
#define TW_INDEX(unpack)                                                           \
  _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(TW_LEVEL(r, unpack), by36), \
                                    _mm256_mullo_epi16(TW_LEVEL(g, unpack), by6)), \
                   TW_LEVEL(b, unpack))
  const __m256i zero = _mm256_setzero_si256(), three = _mm256_set1_epi16(3);
  const __m256i by51 = _mm256_set1_epi16(1286), by6 = _mm256_set1_epi16(6);
  const __m256i by36 = _mm256_set1_epi16(36);
  const __m256i b0 = TW_BOTH(0), b1 = TW_BOTH(1), b2 = TW_BOTH(2), g0 = TW_BOTH(3), g1 = TW_BOTH(4),
                g2 = TW_BOTH(5), r0 = TW_BOTH(6), r1 = TW_BOTH(7), r2 = TW_BOTH(8);
  int done = 0;
  for (; done + 32 <= count; done += 32, src += 96, dst += 32) {
    const __m256i v0 = TW_LOAD(src, src + 48), v1 = TW_LOAD(src + 16, src + 64);
    const __m256i v2 = TW_LOAD(src + 32, src + 80);
    const __m256i b = TW_PICK(b0, b1, b2), g = TW_PICK(g0, g1, g2), r = TW_PICK(r0, r1, r2);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(dst),
        _mm256_packus_epi16(TW_INDEX(_mm256_unpacklo_epi8), TW_INDEX(_mm256_unpackhi_epi8)));
  }
  return done;
#undef TW_BOTH
#undef TW_LOAD
#undef TW_PICK
#undef TW_LEVEL
#undef TW_INDEX
}

static_assert([] {
  for (unsigned v = 0; v < 256; ++v)
    if (((v + 3) * 1286) >> 16 != (v + 3) / 51) return false;
  return true;
}());

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void TNetscapeColorLookup::MapRow(const uint8_t* bgr, uint8_t* indices, int start, int step,
                                  int count) const {
  // Each pixel is mapped on its own, so a right-to-left row is the same span
  // mapped left to right.
  if (step == -1) {
    start -= count - 1;
    step = 1;
  }
#ifdef TW_REDUCE_SIMD
  if (kHasAvx2) {
    const int done =
        MapRowAvx2(bgr + static_cast<std::ptrdiff_t>(start) * 3, indices + start, count);
    start += done;
    count -= done;
  }
  if (kHasSsse3) {
    const int done =
        MapRowSsse3(bgr + static_cast<std::ptrdiff_t>(start) * 3, indices + start, count);
    start += done;
    count -= done;
  }
#endif
  const uint8_t* src = bgr + static_cast<std::ptrdiff_t>(start) * 3;
  uint8_t* dst = indices + start;
  const std::ptrdiff_t srcStep = static_cast<std::ptrdiff_t>(step) * 3;
  for (int i = 0; i < count; ++i) {
    *dst = IndexOf(src[2], src[1], src[0]);
    src += srcStep;
    dst += step;
  }
}

}  // namespace tw
