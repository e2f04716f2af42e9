// Writing documents: exact bytes, version choice, failures, and read-back.
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

// Saves into a fresh memory stream and returns the bytes written.
std::vector<uint8_t> Save(TGIFImage& image) {
  TMemoryStream stream;
  image.SaveToStream(stream);
  return stream.CopyBytes();
}

// A stream that takes only the first `room` bytes.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t room) : room_(room) {}
  // Writes at most what is left of the room. Once the position passes it, the max with 0 keeps the
  // count from going negative, so the write takes nothing and reports the shortfall.
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::min(count, std::max<int64_t>(room_ - Position(), 0));
    return TMemoryStream::Write(buffer, n);
  }

 private:
  int64_t room_;
};

// One 2 x 2 frame with a black-and-white local table and pixels 0, 1 / 1, 0.
void MakeChecker(TGIFImage& image) {
  auto frame = std::make_unique<TGIFSubImage>(&image);
  TGIFSubImage& f = *frame;
  image.Frames.AddItem(std::move(frame));
  f.SetFrameBounds(0, 0, 2, 2);
  f.LocalColorTable.AddColor(clBlack);
  f.LocalColorTable.AddColor(clWhite);
  f.Pixels = {0, 1, 1, 0};
}

TEST(GifWriter, TwoColourFrameBytes) {
  TGIFImage image;
  MakeChecker(image);
  // The version is 87a, and the 2 x 2 screen has packed field 0x00, meaning no global table.
  // Descriptor packed field 0x80 sets a local table whose size field 0 means 2 entries. The image
  // data starts with minimum code size 2 and a 3-byte sub-block.
  const std::vector<uint8_t> expected = {
      'G',  'I',  'F',  '8',  '7',  'a',  2, 0, 2, 0,    0x00, 0, 0,  // header, screen
      0x2C, 0,    0,    0,    0,    2,    0, 2, 0, 0x80,              // image descriptor
      0,    0,    0,    0xFF, 0xFF, 0xFF,                             // local table
      0x02, 0x03, 0x44, 0x02, 0x05, 0x00,                             // image data
      0x3B};
  EXPECT_EQ(Save(image), expected);
  EXPECT_EQ(Save(image), expected) << "saving twice gives the same bytes";
}

TEST(GifWriter, DocumentWithoutFramesWritesNothing) {
  TGIFImage image;
  TMemoryStream stream;
  try {
    image.SaveToStream(stream);
    ADD_FAILURE() << "saved";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Unsupported GIF version");
  }
  // The failure comes before any byte reaches the stream.
  EXPECT_EQ(stream.Size(), 0);
}

TEST(GifWriter, ShortWritesFail) {
  TGIFImage image;
  MakeChecker(image);
  const int64_t total = static_cast<int64_t>(Save(image).size());
  // Inside the header, the colour table, the image data and at the trailer.
  for (int64_t room : {int64_t(3), int64_t(25), int64_t(32), total - 1}) {
    SCOPED_TRACE(room);
    TFullStream stream(room);
    try {
      image.SaveToStream(stream);
      ADD_FAILURE() << "saved";
    } catch (const EWriteError& e) {
      EXPECT_STREQ(e.what(), "Stream write error");
    }
  }
}

TEST(GifWriter, FrameWithoutAnyTableTakesOnlyIndexZero) {
  TGIFImage image;
  auto frame = std::make_unique<TGIFSubImage>(&image);
  TGIFSubImage& f = *frame;
  image.Frames.AddItem(std::move(frame));
  f.SetFrameBounds(0, 0, 2, 1);
  const std::vector<uint8_t> saved = Save(image);
  // Offset 10 is the screen's packed field.
  EXPECT_EQ(saved[10], 0x77) << "no colours: resolution and size fields both 7";
  // Offset 23 follows the 13 header and screen bytes and the 10 descriptor bytes, so it holds the
  // minimum code size.
  EXPECT_EQ(saved[13 + 10], 2) << "minimum code size 2";
  // Index 1 has no entry in any table, so the save fails.
  f.Pixels[1] = 1;
  TMemoryStream stream;
  try {
    image.SaveToStream(stream);
    ADD_FAILURE() << "saved";
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
}

// Each case loads, saves, reloads and saves again. The reread must match the original in pixels
// and extensions, with no warnings.
TEST(GifWriter, LoadedFilesReadBackTheSame) {
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* version;
  } cases[] = {
      {"ExtensionsNeed89a",
       [] {
         GifBuilder g;
         g.Screen(4, 1, 4).App("NETSCAPE2.0", {{1, 3, 0}}).Comment({"hi"}).Gce(0x05, 9, 2);
         g.Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
         return g.bytes;
       }(),
       "89a"},
      {"InterlacedWithoutLocalTable",
       [] {
         GifBuilder g;
         g.Screen(1, 5, 8).Frame(0, 0, 1, 5, 0x40);
         g.Lzw(3, CodesAtDecoderWidths(3, {0, 1, 2, 3, 4})).Trailer();
         return g.bytes;
       }(),
       "87a"},
      {"GlobalTableSmallerThanLocal",
       [] {
         GifBuilder g;
         g.Screen(4, 1, 4).Frame(0, 0, 4, 1, 0x84).Table(32);
         g.Lzw(5, CodesAtDecoderWidths(5, {0, 1, 31, 3})).Trailer();
         return g.bytes;
       }(),
       "87a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage original;
    LoadGif(original, c.bytes);
    const std::vector<uint8_t> saved = Save(original);
    // Bytes 3 to 5 hold the version: 89a where extensions are present, 87a otherwise in these
    // cases.
    EXPECT_EQ(std::string(saved.begin() + 3, saved.begin() + 6), c.version);
    TGIFImage reread;
    const LoadResult r = LoadGif(reread, saved);
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(reread.FrameCount(), original.FrameCount());
    EXPECT_EQ(reread.Frame(0)->Pixels, original.Frame(0)->Pixels);
    EXPECT_EQ(reread.Frame(0)->ExtensionList.ItemCount(),
              original.Frame(0)->ExtensionList.ItemCount());
    // Saving the reread document must reproduce the same bytes.
    EXPECT_EQ(Save(reread), saved);
  }
}

}  // namespace
}  // namespace tw::test
