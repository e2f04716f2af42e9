/*
 * Tests the process-wide pixel limit. They check which sizes pass by default, the text of a
 * refusal, that a limit of zero turns the check off, and that DocumentByteLimit follows the limit.
 * The fixture puts the default back after every test.
 */
#include "raster/PixelLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "raster/Errors.h"

namespace tw {
namespace {

// Restores the process-wide limit whatever a test sets.
class PixelLimitTest : public ::testing::Test {
 protected:
  // This runs after each test body, even one with failed expectations, so a limit a test changed
  // never reaches the next test in the process.
  ~PixelLimitTest() override { SetPixelLimit(DefaultPixelLimit); }
};

TEST_F(PixelLimitTest, DefaultLimitAcceptsUpToItsSizeAndNamesSizeAndLimit) {
  EXPECT_NO_THROW(CheckPixelLimit(16384, 16384));  // exactly 2^28
  // A zero side gives zero pixels, so even the largest other side passes.
  EXPECT_NO_THROW(CheckPixelLimit(0, UINT64_MAX));
  try {
    CheckPixelLimit(26000, 26000);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // 26000 x 26000 is 676,000,000 pixels, above the default 2^28 (268,435,456), which the message
    // shows in megapixels.
    EXPECT_STREQ(e.what(), "Picture too large: 26000 x 26000 pixels (limit 268 megapixels)");
  }
  // Sides whose product wraps round in 64 bits are still refused.
  EXPECT_THROW(CheckPixelLimit(uint64_t{1} << 32, uint64_t{1} << 32), EInvalidGraphic);
}

TEST_F(PixelLimitTest, ChangedLimitAndNoLimit) {
  SetPixelLimit(100);
  EXPECT_NO_THROW(CheckPixelLimit(10, 10));
  try {
    CheckPixelLimit(11, 10);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // A small limit is shown in plain pixels rather than megapixels.
    EXPECT_STREQ(e.what(), "Picture too large: 11 x 10 pixels (limit 100 pixels)");
  }
  EXPECT_EQ(DocumentByteLimit(), DefaultDocumentByteLimit);
  SetPixelLimit(0);
  // A limit of zero means no limit, so 2^31 x 2^31 passes.
  EXPECT_NO_THROW(CheckPixelLimit(1u << 31, 1u << 31));
  EXPECT_EQ(DocumentByteLimit(), 0u);
  SetPixelLimit(uint64_t{1} << 30);
  // The byte limit follows the pixel limit: it is 0 with no limit, and a limit of 2^30 pixels
  // gives 2^32 bytes.
  EXPECT_EQ(DocumentByteLimit(), uint64_t{1} << 32);
}

}  // namespace
}  // namespace tw
