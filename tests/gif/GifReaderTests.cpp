// Reading whole files: blocks, extensions, leniency, errors and where the reader
// leaves the stream.
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

// A 4 x 1 frame with pixels 1, 2, 3, 0.
GifBuilder& Picture(GifBuilder& gif) {
  // The shared image used by most cases. Loading it gives the pixels 1, 2, 3, 0 that the tests
  // compare against.
  return gif.Frame(0, 0, 4, 1).Lzw(2, FourPixelData());
}

// Takes a plain function pointer, so only lambdas without captures fit. This lets the case table
// below build its byte vectors during static initialisation.
std::vector<uint8_t> Build(void (*make)(GifBuilder&)) {
  GifBuilder gif;
  make(gif);
  return gif.bytes;
}

struct ReadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* error;  // nullptr: loads
  int frames;         // frames in the document afterwards
  Warnings warnings;
};

// gtest uses this to name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class GifRead : public testing::TestWithParam<ReadCase> {};

TEST_P(GifRead, FramesWarningsAndErrors) {
  const ReadCase& c = GetParam();
  TGIFImage image;
  Warnings warnings;
  image.SetWarningHandler(
      [&](const TPersistent*, int, const std::string& m) { warnings.push_back(m); });
  TMemoryStream stream(c.bytes);
  // Error cases expect an EInvalidGraphic with the listed text. In success cases, any exception
  // fails the test.
  if (c.error) {
    try {
      image.LoadFromStream(stream);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(stream.Position(), 0) << "stream set back to where the load began";
  } else {
    image.LoadFromStream(stream);
  }
  // Frames are counted on both paths, since a failed load keeps the frames it read before the
  // error.
  EXPECT_EQ(image.FrameCount(), c.frames);
  EXPECT_EQ(warnings, c.warnings);
}

const ReadCase kReadCases[] = {
    {"LowerCaseSignature",
     Build([](GifBuilder& g) {
       // The raw bytes are a screen descriptor for 4 x 1 with packed field 0x81: a global table
       // with size field 1, so 2^(1+1) = 4 entries, then the background and aspect bytes. The
       // lower-case signature is accepted.
       Picture(g.Header("gif89a").Raw({4, 0, 1, 0, 0x81, 0, 0}).Table(4)).Trailer();
     }),
     nullptr,
     1,
     {}},
    {"UnknownVersion",
     Build([](GifBuilder& g) {
       // An unlisted version string still loads.
       Picture(g.Header("GIF90z").Raw({4, 0, 1, 0, 0x81, 0, 0}).Table(4)).Trailer();
     }),
     nullptr,
     1,
     {}},
    {"FourBytePrefix",
     Build([](GifBuilder& g) {
       // Of the 3-, 4- and 5-byte prefixes ahead of the signature, only the 4-byte one loads.
       Picture(g.Raw({1, 2, 3, 4}).Screen(4, 1, 4)).Trailer();
     }),
     nullptr,
     1,
     {}},
    {"ThreeBytePrefix",
     Build([](GifBuilder& g) {
       Picture(g.Raw({1, 2, 3}).Screen(4, 1, 4)).Trailer();
     }),
     "Invalid GIF signature",
     0,
     {}},
    {"FiveBytePrefix",
     Build([](GifBuilder& g) {
       Picture(g.Raw({1, 2, 3, 4, 5}).Screen(4, 1, 4)).Trailer();
     }),
     "Invalid GIF signature",
     0,
     {}},
    {"JpegBytes",
     {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0},
     "Invalid GIF signature",
     0,
     {}},
    {"ShortHeader", {'G', 'I', 'F'}, "Premature end of data", 0, {}},
    {"ShortColorTable",
     Build([](GifBuilder& g) {
       // Packed field 0x81 announces 4 entries, which is 12 bytes, but only 3 follow.
       g.Header().Raw({4, 0, 1, 0, 0x81, 0, 0, 1, 2, 3});
     }),
     "Premature end of data",
     0,
     {}},
    {"EndsAfterLastImage",
     Build([](GifBuilder& g) { Picture(g.Screen(4, 1, 4)); }),
     nullptr,
     1,
     {}},
    {"ZeroBytesBetweenBlocks",
     Build([](GifBuilder& g) {
       // Stray zero bytes between blocks are skipped without a warning, and both images load.
       Picture(Picture(g.Screen(4, 1, 4)).Raw({0, 0})).Raw({0}).Trailer();
     }),
     nullptr,
     2,
     {}},
    {"ZeroByteBetweenControlAndImage",
     Build([](GifBuilder& g) { Picture(g.Screen(4, 1, 4).Gce(0, 5, 0).Raw({0})).Trailer(); }),
     nullptr,
     2,
     {"Invalid extension introducer"}},
    {"UnknownBlockType",
     Build([](GifBuilder& g) { Picture(g.Screen(4, 1, 4)).Raw({0x99}).Trailer(); }),
     nullptr,
     1,
     {"Unknown GIF block type", "Invalid Image trailer"}},
    {"UnknownExtensionLabel",
     Build([](GifBuilder& g) {
       // Label 0x02 fails the load even after a complete image; that frame stays in the document.
       Picture(g.Screen(4, 1, 4)).Raw({0x21, 0x02, 0}).Trailer();
     }),
     "Unknown extension type",
     1,
     {}},
    {"ShortControlExtension",
     Build([](GifBuilder& g) {
       // A control block declaring 4 bytes but ending after 1 only warns, and it leaves one frame
       // holding the extension.
       g.Screen(4, 1, 4).Raw({0x21, 0xF9, 4, 1});
     }),
     nullptr,
     1,
     {"Premature end of data"}},
    {"ShortTextBlock",
     Build([](GifBuilder& g) {
       // A text block (label 0x01) declaring 12 bytes with only 2 present is an error, unlike the
       // short control block above.
       g.Screen(4, 1, 4).Raw({0x21, 0x01, 12, 0, 0});
     }),
     "Premature end of data",
     0,
     {}},
    {"LoopSubBlockTooShort",
     Build([](GifBuilder& g) {
       // Loop sub-block id 1 needs two count bytes and has only one.
       g.Screen(4, 1, 4).App("NETSCAPE2.0", {{1, 1}}).Trailer();
     }),
     "Invalid GIF data",
     0,
     {}},
    {"BufferSubBlockTooShort",
     Build([](GifBuilder& g) {
       // Buffer sub-block id 2 needs four length bytes and has only two.
       g.Screen(4, 1, 4).App("NETSCAPE2.0", {{2, 0, 0}}).Trailer();
     }),
     "Invalid GIF data",
     0,
     {}},
    {"AppBlockSizeBelow10",
     Build([](GifBuilder& g) { g.Screen(4, 1, 4).App("ABCDEFGHI", {}, 9).Trailer(); }),
     "Unsupported Application Extension block size",
     0,
     {}},
    {"AppBlockSize12",
     Build([](GifBuilder& g) { g.Screen(4, 1, 4).App("ABCDEFGH1.0", {{1}}, 12).Trailer(); }),
     "Unsupported Application Extension block size",
     0,
     {}},
    {"AppTooShortToResolve",
     Build([](GifBuilder& g) {
       // Block size 10 with only two identity bytes before the end cannot be matched to any
       // application, and the load fails.
       g.Screen(4, 1, 4).Raw({0x21, 0xFF, 10, 'A', 'B'});
     }),
     "Unknown extension type",
     0,
     {}},
    {"ZeroSizeFrameTakesScreenSize",
     Build([](GifBuilder& g) {
       // A 0 x 0 descriptor still loads as one frame, with a single warning.
       g.Screen(4, 1, 4).Frame(0, 0, 0, 0).Lzw(2, FourPixelData()).Trailer();
     }),
     nullptr,
     1,
     {"Image exceeds Logical Screen size"}},
    {"FrameOfOverflowingSize",
     Build(
         [](GifBuilder& g) { g.Screen(4, 1, 4).Frame(0, 0, 65535, 65535).Lzw(2, {0}).Trailer(); }),
     "Picture too large: 65535 x 65535 pixels (limit 268 megapixels)",
     0,
     {}},
};

// Names each instance after its case's name field, which gtest requires to be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, GifRead, testing::ValuesIn(kReadCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(GifReader, ZeroByteInFrontOfImageLeavesExtensionInAFrameOfItsOwn) {
  GifBuilder gif;
  // The zero byte sits between the control extension and the image descriptor and splits them. The
  // extension ends up alone in frame 0 and the image in frame 1.
  Picture(gif.Screen(4, 1, 4).Gce(0x01, 5, 2).Raw({0})).Trailer();
  TGIFImage image;
  LoadGif(image, gif.bytes);
  ASSERT_EQ(image.FrameCount(), 2);
  EXPECT_EQ(image.Frame(0)->ExtensionList.ItemCount(), 1);
  EXPECT_TRUE(image.Frame(0)->IsEmptyFrame());
  EXPECT_EQ(image.Frame(1)->ExtensionList.ItemCount(), 0);
  EXPECT_EQ(image.Frame(1)->Pixels, (Pixels{1, 2, 3, 0}));
}

TEST(GifReader, CommentAfterLastImageMakesAFrameWithoutImage) {
  GifBuilder gif;
  // Two comments follow the image. The second holds an embedded NUL, and only the text before the
  // NUL is kept as the line.
  Picture(gif.Screen(4, 1, 4)).Comment({"abc", "de"}).Comment({std::string("a\0b", 3)}).Trailer();
  TGIFImage image;
  EXPECT_TRUE(LoadGif(image, gif.bytes).warnings.empty());
  ASSERT_EQ(image.FrameCount(), 2);
  TGIFSubImage& tail = *image.Frame(1);
  EXPECT_TRUE(tail.IsEmptyFrame());
  ASSERT_EQ(tail.ExtensionList.ItemCount(), 2);
  auto* first = dynamic_cast<TGIFCommentExtension*>(tail.ExtensionList[0]);
  auto* second = dynamic_cast<TGIFCommentExtension*>(tail.ExtensionList[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->CommentLines, (std::vector<std::string>{"abc", "de"}));
  EXPECT_EQ(second->CommentLines, (std::vector<std::string>{"a"}));
}

TEST(GifReader, ApplicationExtensionsByIdentityAndBlockSize) {
  struct {
    const char* name;
    const char* identity;
    std::vector<std::vector<uint8_t>> blocks;
    uint8_t blockSize;
    TGIFExtensionClass cls;
    int loopCount;
    uint32_t bufferLength;
  } cases[] = {
      {"LoopCount5", "NETSCAPE2.0", {{1, 5, 0}}, 11, TGIFExtensionClass::NSLoop, 5, 0},
      {"LoopForever", "NETSCAPE2.0", {{1, 0, 0}}, 11, TGIFExtensionClass::NSLoop, 0, 0},
      {"AnimExts", "ANIMEXTS1.0", {{1, 3, 0}}, 11, TGIFExtensionClass::NSLoop, 3, 0},
      {"LoopAndBuffer",
       "NETSCAPE2.0",
       {{1, 2, 0, 9}, {2, 1, 2, 0, 0}},
       11,
       TGIFExtensionClass::NSLoop,
       2,
       0x201},
      {"Unregistered", "XMP DataXMP", {{1, 2, 3}, {4}}, 11, TGIFExtensionClass::UnknownApp, -1, 0},
      {"BlockSize10", "ABCDEFGHIJ", {{7}}, 10, TGIFExtensionClass::UnknownApp, -1, 0},
  };
  // In LoopAndBuffer, sub-block 1 holds count bytes 2, 0, giving 2. Sub-block 2 holds 1, 2, 0, 0,
  // read little-endian as 0x201 = 513. A loopCount of -1 marks classes whose count is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder gif;
    Picture(gif.Screen(4, 1, 4).App(c.identity, c.blocks, c.blockSize)).Trailer();
    TGIFImage image;
    EXPECT_TRUE(LoadGif(image, gif.bytes).warnings.empty());
    ASSERT_EQ(image.FrameCount(), 1);
    ASSERT_EQ(image.Frame(0)->ExtensionList.ItemCount(), 1);
    TGIFExtension* ext = image.Frame(0)->ExtensionList[0];
    EXPECT_EQ(ext->Class(), c.cls);
    // Every case's class is an application one, which the static_cast relies on.
    auto* app = static_cast<TGIFApplicationExtension*>(ext);
    // Only an 11-byte block holds the full identity. With size 10, the eleventh byte starts the
    // sub-blocks, as the next test shows.
    if (c.blockSize == 11) {
      EXPECT_EQ(app->Identity, MakeIdentity(c.identity));
    }
    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
      EXPECT_EQ(loop->LoopCount, c.loopCount);
      EXPECT_EQ(loop->BufferLength, c.bufferLength);
    }
    EXPECT_EQ(image.Frame(0)->Pixels, (Pixels{1, 2, 3, 0}));
  }
}

TEST(GifReader, BlockSize10ReadsTheEleventhByteAsFirstSubBlockSize) {
  GifBuilder gif;
  // Ten identity bytes; the byte after them (2) starts the first sub-block.
  gif.Screen(4, 1, 4).Raw({0x21, 0xFF, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2'});
  // That first sub-block holds 9, 8, and the 0 ends the sub-blocks before the image.
  gif.Raw({2, 9, 8, 0});
  Picture(gif).Trailer();
  TGIFImage image;
  LoadGif(image, gif.bytes);
  ASSERT_EQ(image.FrameCount(), 1);
  auto* app = dynamic_cast<TGIFUnknownAppExtension*>(image.Frame(0)->ExtensionList[0]);
  ASSERT_TRUE(app);
  ASSERT_EQ(app->RawBlocks.size(), 1u);
  EXPECT_EQ(app->RawBlocks[0].Bytes, (std::vector<uint8_t>{9, 8}));
}

TEST(GifReader, FileEndingInsideLoopSubBlocksEndsThem) {
  GifBuilder gif;
  // A sub-block of size 3 holds id 1 and count 7, 0. The file then ends with no terminator or
  // trailer, and this must not warn.
  gif.Screen(4, 1, 4)
      .Raw({0x21, 0xFF, 11})
      .Raw(std::vector<uint8_t>(
          {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 7, 0}));
  TGIFImage image;
  EXPECT_TRUE(LoadGif(image, gif.bytes).warnings.empty());
  ASSERT_EQ(image.FrameCount(), 1);
  auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(image.Frame(0)->ExtensionList[0]);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->LoopCount, 7);
}

TEST(GifReader, TwoControlExtensionsFirstGivesIndexEitherFlagGivesTransparency) {
  GifBuilder gif;
  // The first block has flags 0 and index 1; the second sets the transparent flag with index 2.
  Picture(gif.Screen(4, 1, 4).Gce(0x00, 0, 1).Gce(0x01, 0, 2)).Trailer();
  TGIFImage image;
  LoadGif(image, gif.bytes);
  TGIFSubImage& frame = *image.Frame(0);
  // Transparency comes from either block, but the index comes from the first, so it is 1 rather
  // than 2.
  EXPECT_TRUE(frame.HasTransparency());
  ASSERT_EQ(frame.ControlExtension(), frame.ExtensionList[0]);
  EXPECT_EQ(frame.ControlExtension()->TransparentIndex(), 1);
}

TEST(GifReader, FrameStaysAsReadAndScreenAsDeclared) {
  GifBuilder gif;
  // The frame at 90, 40 sized 20 x 20 overruns the 100 x 50 screen. Neither a warning nor screen
  // growth follows.
  gif.Screen(100, 50, 4).Frame(90, 40, 20, 20).Lzw(2, FourPixelData()).Trailer();
  TGIFImage image;
  EXPECT_TRUE(LoadGif(image, gif.bytes).warnings.empty());
  EXPECT_EQ(image.Width(), 100);
  EXPECT_EQ(image.Height(), 50);
  EXPECT_EQ(image.Frame(0)->FrameRect(), (TRect{90, 40, 110, 60}));
  // Storage covers all 20 x 20 = 400 pixels, though the data holds only four.
  EXPECT_EQ(image.Frame(0)->PixelBytes(), 400);
}

TEST(GifReader, FailedLoadKeepsFramesReadSoFarAndRewinds) {
  GifBuilder gif;
  gif.Raw({9, 9, 9});  // bytes in front of the GIF data in the stream
  Picture(gif.Screen(4, 1, 4)).Raw({0x21, 0x02, 0}).Trailer();
  TMemoryStream stream(gif.bytes);
  // The load starts at offset 3, after the three leading bytes, and must rewind there on failure.
  stream.SetPosition(3);
  TGIFImage image;
  try {
    image.LoadFromStream(stream);
    ADD_FAILURE() << "loaded";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unknown extension type");
  }
  EXPECT_EQ(stream.Position(), 3);
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Frame(0)->Pixels, (Pixels{1, 2, 3, 0}));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A control block declaring another size than 4: its first 4 bytes count, the rest
// of its sub-blocks is skipped, and the image after it still reads.
TEST(GifReader, ControlBlockOfAnotherSizeKeepsTheFrame) {
  // Each block runs from its size byte through the zero terminator. Only sizes of at least 4 give
  // transparency; shorter ones warn and keep the delay read so far.
  struct {
    const char* name;
    std::vector<uint8_t> block;  // from the block-size byte up to the terminator
    bool transparent;
    int delay;
    Warnings warnings;
  } cases[] = {
      {"Size4", {4, 0x01, 7, 0, 2, 0}, true, 7, {}},
      {"Size5", {5, 0x01, 7, 0, 2, 9, 0}, true, 7, {}},
      {"Size6WithAnotherSubBlock", {6, 0x01, 7, 0, 2, 9, 9, 2, 9, 9, 0}, true, 7, {}},
      {"Size3", {3, 0x01, 7, 0, 0}, false, 7, {"Premature end of data"}},
      {"Size0", {0}, false, 0, {"Premature end of data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GifBuilder gif;
    // The extension introducer and control label come before each case's block bytes.
    gif.Screen(4, 1, 4).Raw({0x21, 0xF9}).Raw(c.block);
    gif.Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
    TGIFImage image;
    const LoadResult r = LoadGif(image, gif.bytes);
    ASSERT_EQ(image.FrameCount(), 1);
    const TGIFSubImage& frame = *image.Frame(0);
    EXPECT_EQ(frame.Pixels, (Pixels{1, 2, 3, 0}));
    EXPECT_EQ(frame.HasTransparency(), c.transparent);
    ASSERT_NE(frame.ControlExtension(), nullptr);
    EXPECT_EQ(frame.ControlExtension()->ControlBlock.DelayTime, c.delay);
    EXPECT_EQ(r.warnings, c.warnings);
    // The position must reach the file's end, so extra bytes in an oversized block are consumed
    // and not misread as blocks.
    EXPECT_EQ(r.position, static_cast<int64_t>(gif.bytes.size()));
    // A copy is as transparent as the frame read, though its block is whole.
    TGIFImage copy;
    // Assigning rebuilds a whole block, yet the copy must keep the read frame's transparency,
    // including false for short blocks.
    copy.Assign(&image);
    EXPECT_EQ(copy.Frame(0)->HasTransparency(), c.transparent);
  }
}

}  // namespace
}  // namespace tw::test
