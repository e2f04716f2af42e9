// Pictures and folders for batch tests: BMPs generated in the test, a scratch
// folder removed afterwards, and helpers to read what a batch left behind.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tw::test {

// A w x h 24-bit bottom-up BMP. With photo false, pixel (x, y) is (r=x*40, g=y*40,
// b=200); with photo true the pixels are smooth gradients with grain, which costs
// the encoders about what a photograph does.
inline std::vector<uint8_t> SmallBmp(int w, int h, bool photo = false) {
  const int row = (w * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(54 + static_cast<size_t>(row) * h, 0);
  auto u16 = [&](size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  u32(2, static_cast<uint32_t>(b.size()));
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<uint32_t>(w));
  u32(22, static_cast<uint32_t>(h));
  u16(26, 1);
  u16(28, 24);
  uint32_t grain = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + static_cast<size_t>(h - 1 - y) * row + x * 3];
      if (photo) {
        grain = grain * 1103515245u + 12345u;
        const int noise = static_cast<int>(grain >> 27);
        p[0] = static_cast<uint8_t>((x * 255 / w + noise) & 0xFF);
        p[1] = static_cast<uint8_t>((y * 255 / h + noise) & 0xFF);
        p[2] = static_cast<uint8_t>(((x + y) * 127 / (w + h) + noise * 3) & 0xFF);
      } else {
        p[0] = 200, p[1] = static_cast<uint8_t>(y * 40), p[2] = static_cast<uint8_t>(x * 40);
      }
    }
  return b;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in folder (hidden ones included), sorted; empty when it does not exist.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets path's access and modification times to when (a link's own times).
inline void SetTime(const std::filesystem::path& path, timespec when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A fresh folder under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/tarnwick-batch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp";
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tw::test
