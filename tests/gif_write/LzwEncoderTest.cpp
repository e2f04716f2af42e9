// The LZW encoder: exact bytes, sub-block framing, code widths and clears, the
// string table, and round trips through an outside decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "GifOracle.h"
#include "gif/GIFException.h"
#include "gif/GifWriterStream.h"
#include "gif/LzwEncoder.h"
#include "gif/LzwStringTable.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(int bits, int width, int height, const Bytes& pixels, int colorLimit) {
  TMemoryStream out;
  EncodeLZW(out, static_cast<uint8_t>(bits), width, height, pixels.data(), colorLimit);
  return out.CopyBytes();
}

struct ExactCase {
  const char* name;
  int bits, width, height;
  Bytes pixels;
  int colorLimit;
  Bytes expected;
};

TEST(LzwEncoder, ExactBytes) {
  const ExactCase cases[] = {
      {"1x1 index 0, 256 colours", 8, 1, 1, {0}, 256, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
      {"1x1 index 215, 256 colours",
       8,
       1,
       1,
       {215},
       256,
       {0x08, 0x04, 0x00, 0xAF, 0x05, 0x04, 0x00}},
      // Minimum code size 2, not 1; the width grows to 4 bits before the last two codes.
      {"2x2 two colours", 1, 2, 2, {0, 1, 1, 0}, 2, {0x02, 0x03, 0x44, 0x02, 0x05, 0x00}},
      {"10 pixels of index 5",
       8,
       10,
       1,
       Bytes(10, 5),
       256,
       {0x08, 0x07, 0x00, 0x0B, 0x08, 0x1C, 0x48, 0x30, 0x20, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bits, c.width, c.height, c.pixels, c.colorLimit), c.expected) << c.name;
  }
}

TEST(LzwEncoder, SubBlocksAreFullUntilTheLastAndNeverEmpty) {
  // Lengths around one and two full sub-blocks, including data of exactly 255 bytes.
  bool sawExactly255 = false;
  std::mt19937 rng(7);
  Bytes pixels(600);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() & 0xFF);
  for (int n = 180; n <= 480; ++n) {
    const Bytes data = Encode(8, n, 1, Bytes(pixels.begin(), pixels.begin() + n), 256);
    const test::CodeStream parsed = test::ParseImageData(data);
    ASSERT_TRUE(parsed.terminated) << n;
    EXPECT_EQ(parsed.trailingBytes, 0u) << n;
    ASSERT_FALSE(parsed.blockLengths.empty());
    for (size_t i = 0; i + 1 < parsed.blockLengths.size(); ++i) {
      EXPECT_EQ(parsed.blockLengths[i], 255) << n;
    }
    int total = 0;
    for (int len : parsed.blockLengths) total += len;
    if (total == 255) {
      sawExactly255 = true;
      EXPECT_EQ(parsed.blockLengths.size(), 1u);
      EXPECT_EQ(data.size(), 1u + 256u + 1u);
    }
  }
  EXPECT_TRUE(sawExactly255);
}

// Codes between the first clear and the next one, and where that clear sits.
TEST(LzwEncoder, ClearFollowsTheFirstMissAfterCode4094) {
  struct ClearCase {
    int bits;
    size_t newStringsBeforeClear;  // first free code .. 4094, plus the miss
  };
  for (const ClearCase c : {ClearCase{8, 3838}, ClearCase{2, 4090}, ClearCase{1, 4090}}) {
    const int colours = 1 << c.bits;
    std::mt19937 rng(11);
    Bytes pixels(60000);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng() % colours);
    const auto parsed = test::ParseImageData(Encode(c.bits, 300, 200, pixels, colours));
    const int clear = 1 << std::max(c.bits, 2);
    ASSERT_GE(parsed.codes.size(), 2u);
    EXPECT_EQ(parsed.codes[0].code, clear);
    size_t second = 0;
    for (size_t i = 1; i < parsed.codes.size(); ++i) {
      if (parsed.codes[i].code == clear) {
        second = i;
        break;
      }
    }
    ASSERT_GT(second, 0u) << c.bits;
    EXPECT_EQ(second - 1, c.newStringsBeforeClear) << c.bits;
    // The current code and the clear code both at 12 bits, then back to the start.
    EXPECT_EQ(parsed.codes[second - 1].width, 12);
    EXPECT_EQ(parsed.codes[second].width, 12);
    EXPECT_EQ(parsed.codes[second + 1].width, std::max(c.bits, 2) + 1);
    for (const auto& code : parsed.codes) EXPECT_LE(code.width, 12);
  }
}

TEST(LzwEncoder, IndexOutsideTheColourTableFails) {
  struct BadCase {
    const char* name;
    int bits;
    Bytes pixels;
    int colorLimit;
  };
  const BadCase cases[] = {
      {"first pixel", 7, {100, 0, 0}, 100},
      {"later pixel of a 100-entry table", 7, {0, 99, 99, 100}, 100},
      {"16-entry table", 4, {15, 16}, 16},
      {"empty table: only index 0 passes", 2, {0, 0, 1}, 1},
  };
  for (const auto& c : cases) {
    test::ExpectThrowWith<GIFException>(
        [&] { Encode(c.bits, static_cast<int>(c.pixels.size()), 1, c.pixels, c.colorLimit); },
        "Color not in color table", c.name);
  }
  // The highest valid index of each table passes.
  EXPECT_NO_THROW(Encode(7, 3, 1, {99, 0, 99}, 100));
  EXPECT_NO_THROW(Encode(8, 2, 1, {255, 255}, 256));
  EXPECT_NO_THROW(Encode(2, 4, 1, {0, 0, 0, 0}, 1));
}

TEST(LzwEncoder, RefusesNothingToEncodeAndOversizedCodes) {
  const Bytes pixel = {0};
  TMemoryStream out;
  EXPECT_THROW(EncodeLZW(out, 8, 0, 1, pixel.data(), 256), GIFException);
  EXPECT_THROW(EncodeLZW(out, 8, 1, 1, nullptr, 256), GIFException);
  test::ExpectThrowWith<GIFException>([&] { EncodeLZW(out, 9, 1, 1, pixel.data(), 256); },
                                      "LZW minimum code size above 8");
}

TEST(GifWriterStream, RefusesOrdinaryStreamOperations) {
  TMemoryStream target;
  TGIFStream plain(target);
  TGIFWriter writer(target);
  uint8_t byte = 0;
  auto expectRefused = [](auto&& op, const char* what) {
    test::ExpectThrowWith<Exception>(op, "Invalid stream operation", what);
  };
  expectRefused([&] { plain.Write(&byte, 1); }, "write to a plain stream");
  expectRefused([&] { plain.Read(&byte, 1); }, "read");
  expectRefused([&] { writer.Read(&byte, 1); }, "read from the writer");
  expectRefused([&] { writer.Seek(0, TSeekOrigin::Beginning); }, "seek the writer");
  // Writing through the writer is byte-wise packing into sub-blocks.
  const Bytes data(300, 0xAB);
  EXPECT_EQ(writer.Write(data.data(), 300), 300);
  writer.Flush();
  writer.Flush();  // nothing pending: no empty sub-block
  ASSERT_EQ(target.Size(), 256 + 46);
  EXPECT_EQ(target.Bytes()[0], 255);
  EXPECT_EQ(target.Bytes()[256], 45);
}

// A target that accepts only a few bytes: a sub-block that cannot be written fails.
class ShortStream : public TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min<int64_t>(count, 100));
  }
};

TEST(LzwEncoder, ShortSubBlockWriteFails) {
  ShortStream out;
  std::mt19937 rng(3);
  Bytes pixels(2000);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  test::ExpectThrowWith<EWriteError>([&] { EncodeLZW(out, 8, 2000, 1, pixels.data(), 256); },
                                     "Stream write error");
}

// Round trips through giflib over patterns that hit real faults: width changes,
// table-full clears, codes straddling sub-blocks, every minimum code size.
TEST(LzwEncoder, RoundTripsThroughAnOutsideDecoder) {
  struct Pattern {
    const char* name;
    int bits, width, height;
    Bytes pixels;
  };
  std::vector<Pattern> patterns;
  auto add = [&](const char* name, int bits, int w, int h, auto gen) {
    Bytes px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(gen(i));
    patterns.push_back({name, bits, w, h, std::move(px)});
  };
  std::mt19937 rng(42);
  add("one pixel", 1, 1, 1, [](size_t) { return 0; });
  add("all one value, long runs", 8, 513, 257, [](size_t) { return 77; });
  add("ramp", 8, 256, 64, [](size_t i) { return i % 256; });
  add("slow ramp", 8, 1000, 10, [](size_t i) { return (i / 37) % 256; });
  for (int bits = 1; bits <= 8; ++bits) {
    add("seeded random", bits, 211, 97, [&](size_t) { return rng() % (1u << bits); });
  }
  add("random, many clears", 8, 640, 480, [&](size_t) { return rng() % 256; });
  add("few colours, long strings", 2, 999, 301,
      [&](size_t i) { return (i * i / 7 + rng() % 2) % 4; });
  for (const auto& p : patterns) {
    const Bytes data = Encode(p.bits, p.width, p.height, p.pixels, 1 << p.bits);
    const auto decoded = test::ReadWithGiflib(test::WrapImageData(p.width, p.height, p.bits, data));
    ASSERT_TRUE(decoded.ok) << p.name << " bits " << p.bits << ": " << decoded.error;
    EXPECT_EQ(decoded.indices, p.pixels) << p.name << " bits " << p.bits;
  }
}

// The classic string table: 8009 slots, home slot (key XOR key >> 4) mod 8009,
// collisions probed by doubling the slot modulo 8009. Doubling visits only one
// residue class of 4004 slots. These four-colour pixels make the encoder store
// 4004 strings whose home slots all lie in that class and then look up one more:
// that layout circles forever there. Built by walking the string trie to a
// string with an unstored extension homed in the class.
Bytes CraftedFourColourPixels(int* classStores) {
  constexpr uint32_t kSlots = 8009;
  std::set<uint32_t> cycle;
  for (uint32_t s = 1, i = 0; i < 4004; ++i, s = (2 * s) % kSlots) cycle.insert(s);
  std::map<uint32_t, int> table;  // key -> code, as the encoder stores them
  auto inCycle = [&](uint32_t key) { return cycle.count((key ^ (key >> 4)) % kSlots) > 0; };
  auto goodChild = [&](int code) {
    for (int p = 0; p < 4; ++p) {
      const uint32_t key = (uint32_t(code) << 8) | p;
      if (!table.count(key) && inCycle(key)) return p;
    }
    return -1;
  };
  Bytes pixels = {0};
  int current = 0, next = 6;
  *classStores = 0;
  for (;;) {
    // Breadth-first through stored strings to one with a wanted new extension.
    std::map<int, std::pair<int, int>> parent;  // code -> (parent code, pixel)
    std::deque<int> queue = {current};
    parent[current] = {-1, -1};
    int target = -1;
    while (!queue.empty() && target < 0) {
      const int code = queue.front();
      queue.pop_front();
      if (goodChild(code) >= 0) {
        target = code;
        break;
      }
      for (int p = 0; p < 4; ++p) {
        auto it = table.find((uint32_t(code) << 8) | p);
        if (it != table.end() && !parent.count(it->second)) {
          parent[it->second] = {code, p};
          queue.push_back(it->second);
        }
      }
    }
    if (target < 0) return {};  // the walk failed: the test reports it
    Bytes path;
    for (int c = target; parent[c].first >= 0; c = parent[c].first)
      path.push_back(parent[c].second);
    pixels.insert(pixels.end(), path.rbegin(), path.rend());
    const int p = goodChild(target);
    pixels.push_back(static_cast<uint8_t>(p));
    if (*classStores == 4004) return pixels;  // this lookup is the one that circled
    table[(uint32_t(target) << 8) | p] = next++;
    ++*classStores;
    current = p;
    if (next > 4094) return {};
  }
}

TEST(LzwEncoder, CraftedFourColourPictureFinishes) {
  int classStores = 0;
  const Bytes pixels = CraftedFourColourPixels(&classStores);
  ASSERT_FALSE(pixels.empty());
  ASSERT_EQ(classStores, 4004);
  const int width = static_cast<int>(pixels.size());
  const Bytes data = Encode(2, width, 1, pixels, 4);
  const auto decoded = test::ReadWithGiflib(test::WrapImageData(width, 1, 2, data));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.indices, pixels);
}

// Adds parent + pixel where Find says it goes; the slot the string got.
uint32_t Add(TLzwStringTable& table, uint32_t parent, uint32_t pixel, int code) {
  const int32_t found = table.Find(parent, pixel);
  EXPECT_LT(found, 0);
  const auto slot = static_cast<uint32_t>(-1 - found);
  table.Store(slot, TLzwStringTable::Home(parent, pixel), parent, pixel, code);
  return slot;
}

TEST(LzwStringTable, FindsEveryStoredStringAndMissesOthers) {
  auto table = std::make_unique<TLzwStringTable>();
  table->Reset(8);
  std::mt19937 rng(5);
  // Strings grown from roots and from strings before them, as an encoder does.
  std::vector<uint32_t> parents;
  for (uint32_t pixel = 0; pixel < 256; ++pixel) parents.push_back(table->Root(pixel));
  std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, int>> stored;
  for (int code = 258; code <= 4094; ++code) {
    uint32_t parent, pixel;
    do {
      parent = parents[rng() % parents.size()];
      pixel = rng() % 256;
    } while (stored.count({parent, pixel}));
    const uint32_t slot = Add(*table, parent, pixel, code);
    stored[{parent, pixel}] = {slot, code};
    parents.push_back(slot);
  }
  for (const auto& [key, value] : stored) {
    ASSERT_EQ(table->Find(key.first, key.second), int32_t(value.first));
    EXPECT_EQ(table->Code(value.first), value.second);
  }
  for (uint32_t pixel = 0; pixel < 256; ++pixel) EXPECT_EQ(table->Code(table->Root(pixel)), pixel);
  int misses = 0;
  for (size_t i = 0; i < parents.size(); i += 7) {
    const uint32_t parent = parents[i];
    for (uint32_t pixel = 0; pixel < 256; pixel += 5) {
      if (stored.count({parent, pixel})) continue;
      EXPECT_LT(table->Find(parent, pixel), 0);
      ++misses;
    }
  }
  EXPECT_GT(misses, 0);
  // A reset forgets every stored string, and the table takes new ones again.
  table->Reset(8);
  for (const auto& [key, value] : stored) EXPECT_LT(table->Find(key.first, key.second), 0);
  const auto [parent, pixel] = stored.begin()->first;
  const uint32_t slot = Add(*table, parent, pixel, 258);
  EXPECT_EQ(table->Find(parent, pixel), int32_t(slot));
}

// Strings piled onto a few home slots move to the direct table on the way: every
// one is still found with its code, and a clear starts afresh.
TEST(LzwStringTable, StringsPiledOnOneSlotAreAllFound) {
  auto table = std::make_unique<TLzwStringTable>();
  for (int round = 0; round < 2; ++round) {
    table->Reset(8);
    std::vector<uint32_t> parents;
    for (uint32_t pixel = 0; pixel < 256; ++pixel) parents.push_back(table->Root(pixel));
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> slots;
    int code = 258;
    // Every string whose home is among the first 64 slots, grown from the
    // roots and from such strings; then others, up to a full table.
    for (size_t i = 0; i < parents.size(); ++i) {
      for (uint32_t pixel = 0; pixel < 256; ++pixel) {
        if (TLzwStringTable::Home(parents[i], pixel) >= 64) continue;
        slots[{parents[i], pixel}] = Add(*table, parents[i], pixel, code++);
        parents.push_back(slots[{parents[i], pixel}]);
      }
    }
    ASSERT_GT(code - 258, TLzwStringTable::MaxProbes);
    EXPECT_TRUE(table->Direct());
    std::mt19937 rng(round);
    while (code <= 4094) {
      const uint32_t parent = parents[rng() % parents.size()], pixel = rng() % 256;
      if (slots.count({parent, pixel})) continue;
      slots[{parent, pixel}] = Add(*table, parent, pixel, code++);
      parents.push_back(slots[{parent, pixel}]);
    }
    for (const auto& [key, slot] : slots) {
      ASSERT_EQ(table->Find(key.first, key.second), int32_t(slot));
      EXPECT_GE(table->Code(slot), 258);
    }
    EXPECT_LT(table->Find(parents.back(), 0), 0);
  }
  table->Reset(8);
  EXPECT_FALSE(table->Direct());
  EXPECT_LT(table->Find(table->Root(0), 0), 0);
}

}  // namespace
}  // namespace tw
