/*
 * Tests two things. A file stream's failed seek raises the fixed message with the system's reason
 * as the cause. A memory stream's copy takes the whole source for a count of zero and otherwise
 * reads from the current position.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "raster/Errors.h"
#include "raster/Stream.h"

namespace tw {
namespace {

// A seek the system refuses fails instead of reporting the old position as the
// new one.
TEST(StreamSeek, RefusedSeekFailsWithTheSystemsReason) {
  const auto path = std::filesystem::temp_directory_path() / "tarnwick-seek-test.bin";
  {
    TFileStream out(path.string(), TFileStream::Mode::Create);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    out.WriteBuffer(bytes, 4);
  }
  TFileStream in(path.string(), TFileStream::Mode::OpenRead);
  EXPECT_EQ(in.Seek(2, TSeekOrigin::Beginning), 2);
  try {
    // A negative absolute position is refused by the system, and its "Invalid argument" text
    // becomes the cause.
    in.Seek(-10, TSeekOrigin::Beginning);
    FAIL() << "no exception";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream seek error");
    EXPECT_EQ(e.Cause(), "Invalid argument");
  }
  in.Close();
  std::filesystem::remove(path);
}

TEST(StreamCopy, CountZeroCopiesTheWholeSourceFromItsStart) {
  TMemoryStream source(std::vector<uint8_t>{1, 2, 3, 4, 5});
  source.SetPosition(3);
  TMemoryStream whole, part, none;
  // A count of zero copies all 5 bytes, even though the source stands at position 3.
  EXPECT_EQ(whole.CopyFrom(source, 0), 5);
  EXPECT_EQ(whole.CopyBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  source.SetPosition(1);
  // With a count, copying starts at the source's current position, so from position 1 two bytes
  // give {2, 3}.
  EXPECT_EQ(part.CopyFrom(source, 2), 2);
  EXPECT_EQ(part.CopyBytes(), (std::vector<uint8_t>{2, 3}));
  TMemoryStream empty;
  // Copying from an empty stream returns 0 and leaves the target empty.
  EXPECT_EQ(none.CopyWholeFrom(empty), 0);
  EXPECT_EQ(none.Size(), 0);
}

}  // namespace
}  // namespace tw
