// Opening input files: regular files only, read with the size the file system states.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "raster/BigBuffer.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

class FileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tw-input-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Every way an input file is read.
const std::pair<const char*, std::function<void(const std::string&)>> kReaders[] = {
    {"memory stream", [](const std::string& p) { TMemoryStream().LoadFromFile(p); }},
    {"file stream", [](const std::string& p) { TFileStream(p, TFileStream::Mode::OpenRead); }},
    {"raster", [](const std::string& p) { TBitmap().LoadFromFile(p); }},
    {"JPEG", [](const std::string& p) { TJPEGImage().LoadFromFile(p); }},
};

TEST_F(FileInput, AnythingButARegularFileFailsAtOnceWithItsName) {
  // A FIFO without a writer would block an ordinary open for ever; a link to
  // /dev/zero would never end; a directory or a socket holds no picture.
  ASSERT_EQ(::mkfifo(Path("a.bmp").c_str(), 0600), 0);
  fs::create_directory(Path("folder.jpg"));
  fs::create_symlink("/dev/zero", Path("z.gif"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("s.jpg");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  for (const char* name : {"a.bmp", "folder.jpg", "z.gif", "s.jpg"}) {
    for (const auto& [reader, read] : kReaders) {
      SCOPED_TRACE(std::string(name) + " through the " + reader);
      try {
        read(Path(name));
        FAIL() << "read";
      } catch (const EFOpenError& e) {
        EXPECT_EQ(e.what(), "Not a regular file: " + Path(name));
      }
    }
  }
  ::close(sock);
}

TEST_F(FileInput, MissingFileKeepsItsMessageAndRegularFilesReadWhole) {
  for (const auto& [reader, read] : kReaders) {
    SCOPED_TRACE(reader);
    try {
      read(Path("missing.bmp"));
      FAIL() << "read";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.what(), "Cannot open file " + Path("missing.bmp"));
    }
  }
  // Larger than a pooled buffer's threshold, and not a multiple of any page size.
  std::string content(3 * kBigBufferThreshold + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  std::ofstream(Path("big.bin"), std::ios::binary) << content;
  const TByteBuffer bytes = ReadWholeFile(Path("big.bin"));
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == content);
  std::ofstream(Path("empty.bin"), std::ios::binary).close();
  EXPECT_TRUE(ReadWholeFile(Path("empty.bin")).empty());
}

TEST(BigBuffer, FreedLargeBlocksServeTheNextRequestOfTheirSize) {
  if (!PoolsBigBuffers()) GTEST_SKIP() << "every buffer comes from the heap in this build";
  ReleasePooledBuffers();
  uint8_t* first = nullptr;
  {
    TByteBuffer a(5 * kBigBufferThreshold);
    first = a.data();
    a.back() = 1;
  }
  EXPECT_GT(PooledBytes(), 0u);
  {
    // A smaller request takes the pooled block, and frees it with its whole length.
    TByteBuffer b(4 * kBigBufferThreshold + 1);
    EXPECT_EQ(b.data(), first);
    EXPECT_EQ(PooledBytes(), 0u);
    TByteBuffer c(5 * kBigBufferThreshold);
    EXPECT_NE(c.data(), first);
  }
  const size_t pooled = PooledBytes();
  {
    TByteBuffer d(5 * kBigBufferThreshold);
    TByteBuffer e(5 * kBigBufferThreshold);
    EXPECT_EQ(PooledBytes(), 0u) << "both blocks reused";
  }
  EXPECT_EQ(PooledBytes(), pooled);
  ReleasePooledBuffers();
  EXPECT_EQ(PooledBytes(), 0u);
}

}  // namespace
}  // namespace tw::test
