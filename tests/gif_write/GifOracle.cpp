/*
 * Helpers that let tests check GIF bytes from outside the library under test. ReadWithGiflib
 * decodes a whole file from memory with giflib and reports frame 0's indices and colour table.
 * ReadWithImageMagick runs identify on a temporary copy and captures its messages. WrapImageData
 * puts a GIF87a header, a grey global table and an image descriptor around raw image data so
 * giflib can decode encoder output. ParseImageData splits image data into sub-blocks and LZW
 * codes, tracking each code's width the way a decoder would.
 */
#include "GifOracle.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tw::test {

namespace {

// This is a read cursor over a caller's vector, held by pointer. The vector must outlive the
// giflib handle that reads through it.
struct MemoryInput {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  // Each read takes at most the bytes left, so reads near the end return fewer than count instead
  // of running past the vector.
  const size_t n = std::min(static_cast<size_t>(count), in->bytes->size() - in->position);
  std::memcpy(out, in->bytes->data() + in->position, n);
  in->position += n;
  return static_cast<int>(n);
}

}  // namespace

GiflibFrame ReadWithGiflib(const std::vector<uint8_t>& file) {
  GiflibFrame result;
  MemoryInput input{&file};
  int error = 0;
  // DGifOpen reads the header through ReadMemory at once. On failure it returns null and leaves
  // its code in error.
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) {
    result.error = GifErrorString(error);
    return result;
  }
  // DGifSlurp decodes every frame into SavedImages, but only frame 0 is reported below.
  if (DGifSlurp(gif) != GIF_OK) {
    result.error = GifErrorString(gif->Error);
  } else if (gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    result.ok = true;
    result.screenWidth = gif->SWidth;
    result.screenHeight = gif->SHeight;
    result.frames = gif->ImageCount;
    result.width = image.ImageDesc.Width;
    result.height = image.ImageDesc.Height;
    // RasterBits holds width × height indices, one byte each, row by row.
    result.indices.assign(image.RasterBits,
                          image.RasterBits + size_t(result.width) * result.height);
    // The frame's local table wins, and the global table is the fallback. With neither, rgb stays
    // empty.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (map != nullptr) {
      for (int i = 0; i < map->ColorCount; ++i) {
        result.rgb.push_back(map->Colors[i].Red);
        result.rgb.push_back(map->Colors[i].Green);
        result.rgb.push_back(map->Colors[i].Blue);
      }
    }
  } else {
    // A file with no frames still counts as read, with only the screen size filled in.
    result.ok = true;
    result.screenWidth = gif->SWidth;
    result.screenHeight = gif->SHeight;
  }
  DGifCloseFile(gif, &error);
  return result;
}

bool ReadWithImageMagick(const std::vector<uint8_t>& file, std::string* output) {
  namespace fs = std::filesystem;
  // The process id plus a per-call counter keeps names apart across calls and across test
  // processes running side by side.
  static int counter = 0;
  const fs::path path =
      fs::temp_directory_path() / ("tarnwick_gif_write_" + std::to_string(::getpid()) + "_" +
                                   std::to_string(counter++) + ".gif");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  // stderr is merged into the pipe so identify's warnings land in output. The path is
  // single-quoted for the shell.
  const std::string command = "identify -regard-warnings '" + path.string() + "' 2>&1";
  output->clear();
  int status = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 256> chunk;
    while (fgets(chunk.data(), static_cast<int>(chunk.size()), pipe)) *output += chunk.data();
    // pclose gives the command's wait status. It is zero only when identify exited normally with
    // status 0.
    status = pclose(pipe);
  }
  // The temporary file is removed whether or not identify succeeded.
  fs::remove(path);
  return status == 0;
}

std::vector<uint8_t> WrapImageData(int width, int height, int bits,
                                   const std::vector<uint8_t>& imageData) {
  // bits below 1 are treated as 1, so the table always has at least 2 entries. For example, bits 3
  // gives 8 entries with size field 2.
  const int entries = 1 << std::max(bits, 1);
  const int sizeField = std::max(bits, 1) - 1;
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '7', 'a'};
  auto u16 = [&f](int v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  u16(width);
  u16(height);
  // 0x80 flags a global table, and the size field goes in the low three bits. Colour resolution
  // and the sort flag stay 0. Background index and aspect ratio follow as zeros.
  f.push_back(static_cast<uint8_t>(0x80 | sizeField));
  f.push_back(0);
  f.push_back(0);
  for (int i = 0; i < entries; ++i) {
    // Greys are spread evenly from 0 to 255. With 8 entries, entry i is i*255/7.
    const auto grey = static_cast<uint8_t>(i * 255 / std::max(entries - 1, 1));
    f.insert(f.end(), {grey, grey, grey});
  }
  // The image descriptor sits at 0,0, and its packed byte 0 means no local table and no interlace.
  f.push_back(0x2C);
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  f.push_back(0);
  // imageData already starts with the minimum code size and carries its own sub-blocks and
  // terminator. Only the trailer 0x3B is added after it.
  f.insert(f.end(), imageData.begin(), imageData.end());
  f.push_back(0x3B);
  return f;
}

CodeStream ParseImageData(const std::vector<uint8_t>& imageData) {
  CodeStream result;
  // With no bytes at all, every field keeps its default and terminated stays false.
  if (imageData.empty()) return result;
  result.minCodeSize = imageData[0];
  std::vector<uint8_t> data;
  size_t pos = 1;
  while (pos < imageData.size()) {
    const int length = imageData[pos++];
    if (length == 0) {
      result.terminated = true;
      break;
    }
    result.blockLengths.push_back(length);
    // A sub-block that runs past the end is cut to the bytes present, but its declared length is
    // still recorded.
    const size_t end = std::min(imageData.size(), pos + length);
    data.insert(data.end(), imageData.begin() + pos, imageData.begin() + end);
    pos = end;
  }
  result.trailingBytes = imageData.size() - pos;

  // The clear code is 2^minCodeSize and the end code is clear + 1. Codes from clear + 2 onward are
  // new strings.
  const int clear = 1 << result.minCodeSize;
  int width = result.minCodeSize + 1;
  int next = clear + 2;
  bool firstAfterClear = true;
  uint64_t bitPos = 0;
  const uint64_t totalBits = uint64_t(data.size()) * 8;
  // Codes are packed least significant bit first. The loop stops when fewer than width bits
  // remain, so padding bits in the last byte are not read as a code.
  while (bitPos + width <= totalBits) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bitPos) {
      code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << i;
    }
    result.codes.push_back({code, width});
    if (code == clear + 1) break;
    if (code == clear) {
      width = result.minCodeSize + 1;
      next = clear + 2;
      firstAfterClear = true;
      continue;
    }
    // The first code after a clear adds no string for a decoder, so next and width stay put.
    if (firstAfterClear) {
      firstAfterClear = false;
      continue;
    }
    if (next < 4096) ++next;
    // Each later code adds one string, capped at 4096. width grows when next reaches 2^width, up
    // to 12. Example: with minCodeSize 2, width starts at 3 and next at 6, and after two such
    // codes next reaches 8, so width becomes 4.
    if (next == (1 << width) && width < 12) ++width;
  }
  return result;
}

}  // namespace tw::test
