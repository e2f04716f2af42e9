// A GIF compressed to JPEG while it is read: the same bytes, warnings and failures
// as loading it whole and compressing its raster on one thread, for sizes around
// the strips and the threshold, and for files that go the usual way.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/Convert.h"
#include "conversion/GifJpegStrips.h"
#include "conversion/Workers.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/JpegCodec.h"
#include "raster/PictureThreads.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"
#include "tests/gif/GifBuilder.h"

namespace fs = std::filesystem;

namespace {

// An 8-bit picture of smooth ramps with grain.
std::vector<uint8_t> GifFile(int width, int height) {
  const int entries = 256;
  tw::TBitmap raster;
  raster.SetPixelFormat(tw::TRasterFormat::rf8Bit);
  tw::TLogPalette palette(static_cast<size_t>(entries));
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
  raster.SetPalette(tw::MakePalette(std::move(palette)));
  raster.SetSize(width, height);
  uint32_t grain = 7;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raster.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      grain = grain * 1103515245u + 12345u;
      row[x] = uint8_t((x * 255 / width + y / 3 + (grain >> 29)) & 0xFF);
    }
  }
  tw::TGIFImage gif;
  gif.Assign(&raster);
  tw::TMemoryStream out;
  gif.SaveToStream(out);
  return out.CopyBytes();
}

// Where the first image descriptor starts: after the screen, its colour table
// and the extensions.
size_t FirstImage(const std::vector<uint8_t>& file) {
  size_t at = 13;
  if (file[10] & 0x80) at += size_t(3) << ((file[10] & 7) + 1);
  while (file[at] == 0x21) {
    at += 2;
    while (file[at] != 0) at += size_t(file[at]) + 1;
    ++at;
  }
  return at;
}

void PutU16(std::vector<uint8_t>& file, size_t at, int value) {
  file[at] = uint8_t(value);
  file[at + 1] = uint8_t(value >> 8);
}

// What one way of converting gave.
struct Result {
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
  std::string failure;
  bool streamed = false;
};

Result Convert(const fs::path& path, bool overlap) {
  Result result;
  tw::TGIFImage gif;
  gif.SetLoadScope(tw::TGIFLoadScope::FirstFrame);
  gif.SetWarningHandler([&result](const tw::TPersistent*, int, const std::string& message) {
    result.warnings.push_back(message);
  });
  const tw::TJPEGDefaults settings;
  try {
    std::optional<tw::TByteBuffer> bytes;
    if (overlap)
      bytes = tw::LoadGifCompressingJpeg(gif, path.string(), tw::jpeg::SetupFor(settings), 2);
    else
      gif.LoadFromFile(path.string());
    result.streamed = bytes.has_value();
    if (!bytes) {
      tw::TBitmap raster;
      raster.Assign(&gif);
      bytes = tw::jpeg::Encode(raster, settings, 1);
    }
    result.bytes.assign(bytes->begin(), bytes->end());
  } catch (const std::exception& e) {
    result.failure = e.what();
  }
  return result;
}

struct OverlapCase {
  const char* name;
  std::function<std::vector<uint8_t>()> file;
  bool streams;
};
void PrintTo(const OverlapCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> file, size_t keep) {
  file.resize(keep);
  return file;
}

// Bytes of the image data overwritten a third of the way in.
std::vector<uint8_t> Damaged(std::vector<uint8_t> file, uint8_t value) {
  const size_t from = FirstImage(file) + (file.size() - FirstImage(file)) / 3;
  for (size_t i = from; i < from + 200; ++i)
    if (i % 256 != 0) file[i] = value;  // some sub-block sizes stay
  return file;
}

// The picture's colour table cut to 128 entries: half the indices have no colour.
std::vector<uint8_t> HalfTable(std::vector<uint8_t> file) {
  const bool global = file[10] & 0x80;
  const size_t packed = global ? 10 : FirstImage(file) + 9;
  EXPECT_EQ(file[packed] & 0x87, 0x87);
  file[packed] = uint8_t((file[packed] & ~7) | 6);
  const auto table = file.begin() + std::ptrdiff_t(packed + (global ? 3 : 1));
  file.erase(table + 128 * 3, table + 256 * 3);
  return file;
}

std::vector<uint8_t> Interlaced(std::vector<uint8_t> file) {
  file[FirstImage(file) + 9] |= 0x40;
  return file;
}

// The screen larger than the frame.
std::vector<uint8_t> OnLargerScreen(std::vector<uint8_t> file, int width, int height) {
  PutU16(file, 6, width);
  PutU16(file, 8, height);
  return file;
}

// The frame again as a second frame, optionally cut short, then the trailer.
std::vector<uint8_t> TwoFrames(std::vector<uint8_t> file, size_t cutSecond) {
  const size_t image = FirstImage(file);
  std::vector<uint8_t> frame(file.begin() + std::ptrdiff_t(image), file.end() - 1);
  file.pop_back();
  frame.resize(frame.size() - cutSecond);
  file.insert(file.end(), frame.begin(), frame.end());
  if (cutSecond == 0) file.push_back(0x3B);
  return file;
}

// A second frame whose table entries loop: the load fails after frame 0 is whole.
std::vector<uint8_t> CircularSecondFrame(std::vector<uint8_t> file) {
  file.pop_back();
  tw::test::GifBuilder second;
  second.Frame(0, 0, 8, 8)
      .Lzw(3, tw::test::PackCodes({{8, 4}, {1, 4}, {11, 4}, {12, 4}, {11, 4}, {9, 4}}))
      .Trailer();
  file.insert(file.end(), second.bytes.begin(), second.bytes.end());
  return file;
}

class GifJpegStripsThread : public testing::TestWithParam<OverlapCase> {
 protected:
  tw::test::ScratchFolder scratch;
};

TEST_P(GifJpegStripsThread, GivesTheSerialBytesWarningsAndFailures) {
  const OverlapCase& c = GetParam();
  const fs::path path = scratch.Path() / "a.gif";
  tw::test::WriteFile(path, c.file());
  const Result serial = Convert(path, false);
  const Result overlapped = Convert(path, true);
  EXPECT_EQ(overlapped.streamed, c.streams);
  EXPECT_EQ(overlapped.failure, serial.failure);
  EXPECT_EQ(overlapped.warnings, serial.warnings);
  EXPECT_TRUE(overlapped.bytes == serial.bytes) << "the JPEG bytes differ";
  if (serial.failure.empty()) {
    EXPECT_GT(serial.bytes.size(), 1000u);
  } else {
    EXPECT_TRUE(serial.bytes.empty());
  }
}

// 256K pixels is the least a picture is split for; strips hold 320 rows.
const OverlapCase kOverlapCases[] = {
    {"AtTheThreshold", [] { return GifFile(1024, 256); }, true},
    {"BelowTheThreshold", [] { return GifFile(1023, 256); }, false},
    {"OneRow", [] { return GifFile(60000, 5); }, false},
    {"TwoStripsWidthNotMultipleOf16", [] { return GifFile(701, 400); }, true},
    {"ManyStripsEndingInsideMcuRows", [] { return GifFile(517, 1333); }, true},
    {"ColoursMissingFromTheTable", [] { return HalfTable(GifFile(700, 500)); }, true},
    {"Truncated", [] { return Truncated(GifFile(700, 900), 200000); }, true},
    {"TruncatedInTheHeader", [] { return Truncated(GifFile(700, 900), 400); }, false},
    {"DamagedToOnes", [] { return Damaged(GifFile(700, 900), 0xFF); }, true},
    {"DamagedToZeros", [] { return Damaged(GifFile(700, 900), 0x00); }, true},
    {"Interlaced", [] { return Interlaced(GifFile(700, 500)); }, false},
    {"FrameSmallerThanTheScreen", [] { return OnLargerScreen(GifFile(700, 500), 701, 500); },
     false},
    {"SecondFrameChecked", [] { return TwoFrames(GifFile(700, 500), 0); }, true},
    {"SecondFrameCutShort", [] { return TwoFrames(GifFile(700, 500), 5000); }, true},
    {"SecondFrameFails", [] { return CircularSecondFrame(GifFile(700, 500)); }, false},
};
INSTANTIATE_TEST_SUITE_P(Files, GifJpegStripsThread, testing::ValuesIn(kOverlapCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Through the whole conversion: the output of a lone picture with two threads is
// the one a batch worker with one thread writes, and so are the warnings.
TEST(GifJpegStripsConversion, OutputIsTheSameWithEitherGrant) {
  tw::test::ScratchFolder scratch;
  tw::test::WriteFile(scratch.Path() / "a.gif", Truncated(GifFile(900, 700), 300000));
  auto convert = [&](int threads, std::vector<std::string>& warnings) {
    const tw::TPictureThreads grant(threads);
    const tw::WarningSink sink = [&warnings](const std::string& m) { warnings.push_back(m); };
    tw::ConvertItem({scratch.Path(), "a.gif"}, tw::TargetFormat::Jpeg, sink);
    return tw::test::ReadFile(scratch.Path() / "converted" / "a.gif.jpg");
  };
  std::vector<std::string> serialWarnings, overlapWarnings;
  const std::vector<uint8_t> serial = convert(1, serialWarnings);
  const std::vector<uint8_t> overlapped = convert(2, overlapWarnings);
  EXPECT_GT(serial.size(), 1000u);
  EXPECT_TRUE(overlapped == serial);
  EXPECT_FALSE(serialWarnings.empty());
  EXPECT_EQ(overlapWarnings, serialWarnings);
}

}  // namespace
