// Test helpers: an outside decoder (giflib) and a reader of the raw LZW code stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

// What giflib made of a whole GIF file: frame 0's indices and its colour table.
struct GiflibFrame {
  bool ok = false;
  std::string error;  // giflib's error text when not ok
  int screenWidth = 0, screenHeight = 0;
  int width = 0, height = 0;
  int frames = 0;
  std::vector<uint8_t> indices;
  std::vector<uint8_t> rgb;  // the colour table frame 0 uses, 3 bytes an entry
};
GiflibFrame ReadWithGiflib(const std::vector<uint8_t>& file);

// ImageMagick's identify with warnings counted as errors; true when it read the
// file cleanly. Its messages go to *output.
bool ReadWithImageMagick(const std::vector<uint8_t>& file, std::string* output);

// A minimal GIF87a around one frame's image data: a global table of 2^bits grey
// entries, so an outside decoder can read what the encoder wrote.
std::vector<uint8_t> WrapImageData(int width, int height, int bits,
                                   const std::vector<uint8_t>& imageData);

// The image-data part taken apart: minimum code size, sub-block lengths, and the
// codes with the width each was read at (as a decoder tracks it).
struct CodeStream {
  int minCodeSize = 0;
  std::vector<int> blockLengths;  // data sub-blocks, without the terminator
  bool terminated = false;        // a zero-length block ends the data
  size_t trailingBytes = 0;       // bytes after the terminator
  struct Code {
    int code, width;
  };
  std::vector<Code> codes;  // up to and including the end code
};
CodeStream ParseImageData(const std::vector<uint8_t>& imageData);

// Runs op and expects exception class E with exactly the message text.
template <typename E, typename Op>
void ExpectThrowWith(Op&& op, const char* message, const std::string& context = "") {
  try {
    op();
    ADD_FAILURE() << context << ": no exception, expected \"" << message << "\"";
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), message) << context;
  }
}

}  // namespace tw::test
