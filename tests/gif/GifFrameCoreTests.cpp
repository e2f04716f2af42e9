// The frame reader and writer on their own, without a document: what the values
// hold, keeping frame 0's pixels only, and writing values back.
#include <gtest/gtest.h>

#include "gif/GifFrameReader.h"
#include "gif/GifFrameWriter.h"
#include "raster/Errors.h"
#include "raster/Stream.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

struct ReadAll {
  TGifScreen screen;
  std::vector<TGifFrame> frames;
  Warnings warnings;
};

ReadAll Read(const std::vector<uint8_t>& bytes, TGifReadOptions options = {}) {
  ReadAll out;
  TMemoryStream stream(bytes);
  TGifReader reader(
      stream, [&out](const std::string& message) { out.warnings.push_back(message); }, options);
  out.screen = reader.ReadScreen();
  while (auto frame = reader.NextFrame()) out.frames.push_back(std::move(*frame));
  reader.ReadTrailer();
  return out;
}

// Two 4 x 1 frames: the first with a loop block, a transparent control block
// and the global table, the second with a comment and a local table of 4.
std::vector<uint8_t> TwoFrames() {
  GifBuilder gif;
  gif.Screen(4, 1, 4).App("NETSCAPE2.0", {{1, 3, 0}}).Gce(0x09, 7, 2);
  gif.Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
  gif.Comment({"hi"}).Frame(0, 0, 4, 1, 0x81).Table(4).Lzw(2, FourPixelData()).Trailer();
  return gif.bytes;
}

TEST(GifFrameCore, ReaderYieldsFramesAsValues) {
  const ReadAll read = Read(TwoFrames());
  EXPECT_TRUE(read.warnings.empty());
  EXPECT_EQ(read.screen.Descriptor.Width, 4);
  EXPECT_EQ(read.screen.GlobalColors.Colors.size(), 4u);
  ASSERT_EQ(read.frames.size(), 2u);

  const TGifFrame& first = read.frames[0];
  ASSERT_EQ(first.Extensions.size(), 2u);
  const auto& loop = std::get<TGifAppValue>(first.Extensions[0]);
  EXPECT_EQ(loop.Class, TGIFExtensionClass::NSLoop);
  EXPECT_EQ(loop.LoopCount, 3);
  const auto& control = std::get<TGifControlValue>(first.Extensions[1]);
  EXPECT_EQ(control.Block.DelayTime, 7);
  EXPECT_TRUE(control.MakesTransparent);
  EXPECT_EQ(FillIndexOf(first.Extensions), 2);
  EXPECT_TRUE(first.LocalColors.Colors.empty());
  EXPECT_EQ(first.Pixels, (Pixels{1, 2, 3, 0}));

  const TGifFrame& second = read.frames[1];
  ASSERT_EQ(second.Extensions.size(), 1u);
  EXPECT_EQ(std::get<TGifCommentValue>(second.Extensions[0]).Lines,
            (std::vector<std::string>{"hi"}));
  EXPECT_EQ(second.LocalColors.Colors.size(), 4u);
  EXPECT_EQ(second.Pixels, (Pixels{1, 2, 3, 0}));
}

TEST(GifFrameCore, FirstFrameOnlyChecksLaterFramesWithoutKeepingThem) {
  GifBuilder gif;
  gif.Screen(4, 1, 4).Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
  // The second frame's data ends before its end code.
  gif.Frame(0, 0, 4, 1).Lzw(2, CodesAtDecoderWidths(2, {1, 2}, false)).Trailer();
  const ReadAll all = Read(gif.bytes);
  const ReadAll first = Read(gif.bytes, {.FirstFrameOnly = true});
  EXPECT_EQ(first.warnings, all.warnings);
  ASSERT_EQ(first.frames.size(), 2u);
  EXPECT_EQ(first.frames[0].Pixels, all.frames[0].Pixels);
  EXPECT_TRUE(first.frames[1].Pixels.empty());
  EXPECT_EQ(all.frames[1].Pixels.size(), 4u);

  // A limit counts only the pixels kept.
  const auto limited = [&](bool firstOnly) {
    return Read(gif.bytes, {.FirstFrameOnly = firstOnly, .ByteLimit = 6});
  };
  EXPECT_EQ(limited(true).frames.size(), 2u);
  EXPECT_THROW(limited(false), GIFException);
}

TEST(GifFrameCore, WriterTakesTheValuesTheReaderGives) {
  const std::vector<uint8_t> bytes = TwoFrames();
  const ReadAll read = Read(bytes);
  TMemoryStream out;
  WriteScreen(out, read.screen.Descriptor, read.screen.GlobalColors.Colors, 2);
  for (const TGifFrame& frame : read.frames) {
    TGifFrameView view;
    view.Extensions = frame.Extensions;
    view.Descriptor = frame.Descriptor;
    view.LocalColors = frame.LocalColors.Colors;
    view.Pixels = frame.Pixels;
    const int colors = static_cast<int>(frame.LocalColors.Colors.size());
    WriteFrame(out, view, colors ? BitsForColors(colors) : 2, colors ? colors : 4);
  }
  WriteTrailer(out);
  const ReadAll again = Read(out.CopyBytes());
  ASSERT_EQ(again.frames.size(), read.frames.size());
  for (size_t i = 0; i < read.frames.size(); ++i) {
    EXPECT_EQ(again.frames[i].Pixels, read.frames[i].Pixels) << i;
    EXPECT_EQ(again.frames[i].Extensions.size(), read.frames[i].Extensions.size()) << i;
    EXPECT_EQ(again.frames[i].LocalColors.Colors, read.frames[i].LocalColors.Colors) << i;
  }
  // Up to the first frame's image data the bytes are the file's own.
  const std::vector<uint8_t> written = out.CopyBytes();
  const size_t head = 13 + 12 + 19 + 8 + 10;
  ASSERT_GE(written.size(), head);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + head, written.begin()));
}

}  // namespace
}  // namespace tw::test
