// Pictures to GIF on two threads: the same bytes, warnings and failures as the
// serial road through a raster and a GIF document, for every source layout and
// for sizes around the bands handed from one thread to the other.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"
#include "conversion/TwoStageGif.h"
#include "conversion/Workers.h"
#include "gif/GIFImage.h"
#include "raster/BandPipe.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/PictureThreads.h"
#include "raster/PixelFormats.h"
#include "raster/Stream.h"
#include "tests/conversion/BatchFixture.h"
#include "tests/support/ChildRun.h"

namespace fs = std::filesystem;

namespace {

using tw::TRasterFormat;

// A raster of the format with pixels that use its whole range: smooth ramps with
// grain, so the LZW table fills and clears as for a photograph.
std::unique_ptr<tw::TBitmap> Picture(TRasterFormat format, int width, int height,
                                     int paletteEntries = 256) {
  auto picture = std::make_unique<tw::TBitmap>();
  tw::TBitmap& raster = *picture;
  raster.SetPixelFormat(format);
  if (format == TRasterFormat::rf1Bit || format == TRasterFormat::rf4Bit ||
      format == TRasterFormat::rf8Bit) {
    tw::TLogPalette entries(static_cast<size_t>(paletteEntries));
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
    raster.SetPalette(tw::MakePalette(std::move(entries)));
  }
  raster.SetSize(width, height);
  const int rowBytes = (width * tw::BitsOfFormat(format) + 7) / 8;
  uint32_t grain = 7;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raster.ScanLine(y);
    for (int i = 0; i < rowBytes; ++i) {
      grain = grain * 1103515245u + 12345u;
      row[i] = uint8_t((i * 255 / std::max(rowBytes, 1) + y + (grain >> 29)) & 0xFF);
    }
  }
  return picture;
}

std::vector<uint8_t> SerialGif(const tw::TBitmap& raster) {
  tw::TGIFImage gif;
  gif.Assign(&raster);
  tw::TMemoryStream out;
  gif.SaveToStream(out);
  return out.CopyBytes();
}

std::string Failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class TwoStageGifThread : public ::testing::Test {
 protected:
  void SetUp() override { tw::InitCodecs(32); }
  fs::path Out() const { return scratch.Path() / "out.gif"; }
  tw::OutputFile Target() const { return {{scratch.Path(), {}, true}, "out.gif"}; }
  tw::test::ScratchFolder scratch;
};

// Bands hold 64 KiB of indices: at width 1000 that is 65 rows, and the ring holds
// four of them, so heights around 65 and beyond 260 cross a band's end and make
// the first thread wait for the second.
TEST_F(TwoStageGifThread, RastersGiveTheDocumentsBytes) {
  struct Case {
    TRasterFormat format;
    int width, height;
  };
  const Case cases[] = {
      {TRasterFormat::rf24Bit, 1000, 1},  {TRasterFormat::rf24Bit, 1000, 65},
      {TRasterFormat::rf24Bit, 1000, 66}, {TRasterFormat::rf24Bit, 1000, 600},
      {TRasterFormat::rf24Bit, 1, 700},   {TRasterFormat::rf24Bit, 65535, 2},
      {TRasterFormat::rf8Bit, 999, 131},  {TRasterFormat::rf4Bit, 333, 500},
      {TRasterFormat::rf1Bit, 1001, 300}, {TRasterFormat::rf32Bit, 640, 400},
      {TRasterFormat::rf16Bit, 517, 300}, {TRasterFormat::rf15Bit, 300, 301},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(tw::BitsOfFormat(c.format)) + " bits, " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    const auto picture =
        Picture(c.format, c.width, c.height, c.format == TRasterFormat::rf4Bit ? 16 : 256);
    const tw::TBitmap& raster = *picture;
    ASSERT_TRUE(tw::RasterToGifInTwoStages(raster, Target(), true));
    EXPECT_EQ(tw::test::ReadFile(Out()), SerialGif(raster));
  }
}

// JPEG rows go from the decoder to the indices without a raster: baseline,
// progressive and grey files, one cut short (its warning and the rows the
// library makes up are the serial road's), the same bytes and warnings.
TEST_F(TwoStageGifThread, JpegsGiveTheSerialBytesAndWarnings) {
  struct Case {
    const char* name;
    int width, height;
    bool progressive, grey;
    bool cut;
  };
  const Case cases[] = {
      {"baseline", 1000, 600, false, false, false},
      {"one row", 1000, 1, false, false, false},
      {"progressive", 777, 333, true, false, false},
      {"grey", 640, 481, false, true, false},
      {"cut short", 800, 400, false, false, true},
      {"progressive cut", 800, 400, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tw::TJPEGImage encoder;
    encoder.Settings.ProgressiveEncoding = c.progressive;
    encoder.Settings.Grayscale = c.grey;
    encoder.Assign(Picture(TRasterFormat::rf24Bit, c.width, c.height).get());
    tw::TMemoryStream file;
    encoder.SaveToStream(file);
    std::vector<uint8_t> bytes = file.CopyBytes();
    if (c.cut) bytes.resize(bytes.size() / 2);
    const fs::path input = scratch.Path() / "in.jpg";
    tw::test::WriteFile(input, bytes);

    std::vector<std::string> serialWarnings, streamedWarnings;
    auto load = [&](tw::TJPEGImage& jpeg, std::vector<std::string>& warnings) {
      jpeg.WarningHandler = [&warnings](const tw::TPersistent*, int, const std::string& m) {
        warnings.push_back(m);
      };
      jpeg.LoadFromFile(input.string());
    };
    tw::TJPEGImage serial;
    load(serial, serialWarnings);
    tw::TBitmap raster;
    raster.Assign(&serial);
    tw::TJPEGImage streamed;
    load(streamed, streamedWarnings);
    ASSERT_EQ(tw::JpegToGifInTwoStages(streamed, Target(), true),
              uint64_t(c.width) * uint64_t(c.height));
    EXPECT_EQ(tw::test::ReadFile(Out()), SerialGif(raster));
    EXPECT_EQ(streamedWarnings, serialWarnings);
    EXPECT_EQ(serialWarnings.empty(), !c.cut);
  }
}

// Through the workers: a picture that may use two threads takes the two-stage
// road, one that may use one the serial road, with the same output and warnings.
TEST_F(TwoStageGifThread, WorkersGiveTheSameOutputWithEitherGrant) {
  tw::test::WriteFile(scratch.Path() / "a.bmp", tw::test::SmallBmp(640, 480, true));
  tw::TJPEGImage encoder;
  encoder.Assign(Picture(TRasterFormat::rf24Bit, 700, 500).get());
  tw::TMemoryStream file;
  encoder.SaveToStream(file);
  std::vector<uint8_t> cut = file.CopyBytes();
  cut.resize(cut.size() * 2 / 3);
  tw::test::WriteFile(scratch.Path() / "a.jpg", cut);

  auto convert = [&](int threads, std::vector<std::string>& warnings) {
    const tw::TPictureThreads grant(threads);
    const tw::WarningSink sink = [&warnings](const std::string& m) { warnings.push_back(m); };
    tw::ConvertItem({scratch.Path(), "a.bmp"}, tw::TargetFormat::Gif, sink);
    tw::ConvertItem({scratch.Path(), "a.jpg"}, tw::TargetFormat::Gif, sink);
    return std::pair(tw::test::ReadFile(scratch.Path() / "converted" / "a.bmp.gif"),
                     tw::test::ReadFile(scratch.Path() / "converted" / "a.jpg.gif"));
  };
  std::vector<std::string> serialWarnings, twoStageWarnings;
  const auto serial = convert(1, serialWarnings);
  const auto twoStage = convert(2, twoStageWarnings);
  EXPECT_GT(serial.first.size(), 1000u);
  EXPECT_EQ(twoStage, serial);
  EXPECT_FALSE(serialWarnings.empty());
  EXPECT_EQ(twoStageWarnings, serialWarnings);
}

// A failure on the compressing side (an index outside the colour table) and one
// of the output (the file size limit) stop both threads, leave no file and say
// what the serial road says.
TEST_F(TwoStageGifThread, FailuresLeaveNothingAndSayTheSerialMessage) {
  const auto badPicture = Picture(TRasterFormat::rf8Bit, 1000, 700, 100);
  const tw::TBitmap& badIndices = *badPicture;
  const std::string serial = Failure([&] {
    tw::TGIFImage gif;
    gif.Assign(&badIndices);
    tw::SaveAtomically(gif, Out());
  });
  EXPECT_EQ(serial, "Color not in color table");
  EXPECT_EQ(Failure([&] { tw::RasterToGifInTwoStages(badIndices, Target(), true); }), serial);
  EXPECT_TRUE(tw::test::Names(scratch.Path()).empty());

  const auto photoPicture = Picture(TRasterFormat::rf24Bit, 1000, 700);
  const tw::TBitmap& photo = *photoPicture;
  const tw::test::ChildOutcome run = tw::test::RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::string serialWrite = Failure([&] {
          tw::TGIFImage gif;
          gif.Assign(&photo);
          tw::SaveAtomically(gif, Out());
        });
        const std::string twoStageWrite =
            Failure([&] { tw::RasterToGifInTwoStages(photo, Target(), true); });
        return serialWrite + "|" + twoStageWrite + "|" +
               std::to_string(tw::test::Names(scratch.Path()).size());
      },
      120);
  ASSERT_TRUE(run.finished);
  const std::string message = run.result.substr(0, run.result.find('|'));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(run.result, message + "|" + message + "|0");
}

// Without replace, an output already there stays as it is, and nothing is left
// of the one that was made beside it.
TEST_F(TwoStageGifThread, KeepsAnOutputThatIsThere) {
  const auto picture = Picture(TRasterFormat::rf24Bit, 1000, 300);
  tw::test::WriteFile(Out(), {'o', 'l', 'd'});
  EXPECT_THROW(tw::RasterToGifInTwoStages(*picture, Target(), false), tw::EOutputExists);
  EXPECT_EQ(tw::test::ReadFile(Out()), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(tw::test::Names(scratch.Path()), std::vector<std::string>{"out.gif"});
}

// The ring between the stages: bands arrive in order with their row counts, a
// failure on either side ends the other's wait and is the one that propagates.
TEST(BandPipeThread, HandsBandsOverInOrderAndStopsOnEitherFailure) {
  tw::TBandPipe pipe(8, 2);
  std::vector<int> seen;
  ASSERT_TRUE(pipe.Run(
      [&] {
        for (int i = 0; i < 50; ++i) {
          pipe.Fill()[0] = uint8_t(i);
          pipe.Send(i % 7 + 1);
        }
      },
      [&] {
        tw::TBandPipe::TBand band;
        while (pipe.Receive(band)) {
          EXPECT_EQ(band.rows, band.bytes[0] % 7 + 1);
          seen.push_back(band.bytes[0]);
          pipe.Release();
        }
      }));
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[size_t(i)], i);

  // The first side fails while the second waits for a band.
  tw::TBandPipe failingFirst(8, 2);
  std::atomic<int> received{0};
  try {
    failingFirst.Run(
        [&] {
          failingFirst.Fill();
          failingFirst.Send(1);
          throw std::runtime_error("first");
        },
        [&] {
          tw::TBandPipe::TBand band;
          while (failingFirst.Receive(band)) {
            ++received;
            failingFirst.Release();
          }
          ADD_FAILURE() << "the second side ended as if all was well";
        });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_LE(received.load(), 1);

  // The second side fails while the first waits for a free band.
  tw::TBandPipe failingSecond(8, 2);
  std::atomic<int> sent{0};
  try {
    failingSecond.Run(
        [&] {
          for (;;) {
            failingSecond.Fill();
            failingSecond.Send(1);
            ++sent;
          }
        },
        [&] { throw std::runtime_error("second"); });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "second");
  }
  EXPECT_LE(sent.load(), 2);
}

}  // namespace
