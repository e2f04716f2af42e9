#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw {
namespace {

// A full device fails either at once (a write larger than the file buffer) or when
// the buffer is flushed on closing; both keep the fixed message and give the
// system's reason as the cause.
TEST(StreamWriteError, FullDeviceGivesTheSystemsReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const size_t bytes : {size_t{1} << 20, size_t{10}}) {
    SCOPED_TRACE(bytes);
    const std::vector<uint8_t> data(bytes, 0x55);
    try {
      TFileStream f("/dev/full", TFileStream::Mode::Create);
      f.WriteBuffer(data.data(), int64_t(data.size()));
      f.Close();
      FAIL() << "written";
    } catch (const EWriteError& e) {
      EXPECT_STREQ(e.what(), "Stream write error");
      EXPECT_EQ(e.Cause(), "No space left on device");
    }
  }
}

// A file that cannot be made says why beside the fixed message.
TEST(StreamWriteError, CreateFailureGivesTheSystemsReason) {
  const std::string path = "/nonexistent-folder/out.jpg";
  try {
    TFileStream f(path, TFileStream::Mode::Create);
    FAIL() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    EXPECT_EQ(e.Cause(), "No such file or directory");
  }
}

}  // namespace
}  // namespace tw
