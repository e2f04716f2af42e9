// Raster to GIF: every raster format through Assign, the written bytes, and
// reading the files back with our reader and with giflib.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GifOracle.h"
#include "gif/GIFImage.h"
#include "gif/NetscapeColorLookup.h"
#include "gif/RasterToGif.h"
#include "raster/Bitmap.h"
#include "raster/Stream.h"

namespace tw {
namespace {

using Bytes = std::vector<uint8_t>;

// The format is set before the palette and size. When palette is null, SetPalette is not called at
// all.
std::unique_ptr<TBitmap> MakeRaster(TRasterFormat format, int width, int height,
                                    PaletteRef palette = nullptr) {
  auto raster = std::make_unique<TBitmap>();
  raster->SetPixelFormat(format);
  if (palette) raster->SetPalette(std::move(palette));
  raster->SetSize(width, height);
  return raster;
}

PaletteRef GreyPalette(int count) {
  TLogPalette entries(count);
  for (int i = 0; i < count; ++i) {
    // Greys run evenly from black to white. With 100 entries, entry i is i*255/99. A single entry
    // is black.
    const auto v = static_cast<uint8_t>(count > 1 ? i * 255 / (count - 1) : 0);
    entries[i] = {v, v, v, 0};
  }
  return MakePalette(std::move(entries));
}

// A 24-bit raster of varied colours, converted to the wanted format.
std::unique_ptr<TBitmap> TrueColorRaster(TRasterFormat format, int width, int height) {
  // Colours are written as 24-bit and only then converted to format, so every format starts from
  // the same colours at its own precision.
  auto raster = MakeRaster(TRasterFormat::rf24Bit, width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raster->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // The uint8_t casts wrap the products modulo 256, which varies all three channels across the
      // picture.
      row[3 * x + 0] = static_cast<uint8_t>(37 * x + 11 * y);
      row[3 * x + 1] = static_cast<uint8_t>(90 * y + 5 * x);
      row[3 * x + 2] = static_cast<uint8_t>(255 - 23 * x);
    }
  }
  raster->SetPixelFormat(format);
  return raster;
}

// An 8-bit raster over a grey palette of colours entries, every index in use.
std::unique_ptr<TBitmap> EightBitRamp(int width, int height, int colours) {
  auto raster = MakeRaster(TRasterFormat::rf8Bit, width, height, GreyPalette(colours));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Indices count up through the table and wrap. Both 10×10 over 100 entries and 16×16 over
      // 256 entries use every index exactly once.
      raster->ScanLine(y)[x] = static_cast<uint8_t>((y * width + x) % colours);
    }
  }
  return raster;
}

Bytes Save(TGIFImage& image) {
  TMemoryStream out;
  image.SaveToStream(out);
  return out.CopyBytes();
}

// Readers of other programs take the file without complaint. (ImageMagick's
// default policy caps picture sides well below 65535, so only ordinary sizes.)
void ExpectOthersReadIt(const Bytes& file, const std::string& name) {
  // Checks giflib and identify, the latter with warnings counted as failures.
  EXPECT_TRUE(test::ReadWithGiflib(file).ok) << name;
  std::string magick;
  EXPECT_TRUE(test::ReadWithImageMagick(file, &magick)) << name << ": " << magick;
}

// What a saved frame looks like from outside: indices and colours per pixel.
void ExpectSameFrame(const TGIFSubImage& frame, const Bytes& file, const std::string& name) {
  TGIFImage reread;
  TMemoryStream in(file);
  // First the file is read back with our own reader.
  reread.LoadFromStream(in);
  ASSERT_EQ(reread.FrameCount(), 1) << name;
  const TGIFSubImage& back = *reread.Frame(0);
  EXPECT_EQ(back.FrameWidth(), frame.FrameWidth()) << name;
  EXPECT_EQ(back.FrameHeight(), frame.FrameHeight()) << name;
  EXPECT_EQ(back.Pixels, frame.Pixels) << name;
  // Only the frame's own entries are compared, because the written table may be padded up to a
  // power of two.
  for (int i = 0; i < frame.LocalColorTable.EntryCount; ++i) {
    EXPECT_EQ(back.LocalColorTable.Entries[i], frame.LocalColorTable.Entries[i])
        << name << " " << i;
  }

  const auto outside = test::ReadWithGiflib(file);
  ASSERT_TRUE(outside.ok) << name << ": " << outside.error;
  EXPECT_EQ(outside.frames, 1) << name;
  EXPECT_EQ(outside.indices, Bytes(frame.Pixels.begin(), frame.Pixels.end())) << name;
  // giflib sees the padded table, so it may hold more entries than the frame, never fewer.
  ASSERT_GE(outside.rgb.size(), size_t(frame.LocalColorTable.EntryCount) * 3) << name;
  for (int i = 0; i < frame.LocalColorTable.EntryCount; ++i) {
    const TGIFColor c = frame.LocalColorTable.Entries[i];
    EXPECT_EQ((TGIFColor{outside.rgb[3 * i], outside.rgb[3 * i + 1], outside.rgb[3 * i + 2]}), c)
        << name << " " << i;
  }
}

struct FormatCase {
  const char* name;
  std::function<std::unique_ptr<TBitmap>()> make;
  int colours;  // entries of the frame's colour table
  // reduced is true when the raster has no palette to keep and must go through the web palette as
  // 8-bit.
  bool reduced;
};

TEST(RasterToGif, EveryFormatKeepsOrReducesItsColoursAndReadsBack) {
  const FormatCase cases[] = {
      {"1-bit, width not a multiple of 8",
       [] {
         // The 13-pixel rows use two bytes each. Row bytes 0xA5 ^ y make the three rows differ.
         auto r = MakeRaster(TRasterFormat::rf1Bit, 13, 3, GreyPalette(2));
         for (int y = 0; y < 3; ++y) {
           uint8_t* row = r->ScanLine(y);
           row[0] = static_cast<uint8_t>(0xA5 ^ y);
           row[1] = 0xFF;  // the last three bits lie past the width
         }
         return r;
       },
       2, false},
      {"4-bit, 16 colours, odd width",
       [] {
         auto r = MakeRaster(TRasterFormat::rf4Bit, 7, 4, GreyPalette(16));
         for (int y = 0; y < 4; ++y) {
           uint8_t* row = r->ScanLine(y);
           // Four bytes hold the 7 pixels, with the high nibble first. The low nibble of the
           // fourth byte lies past the width. The largest value is 0xF0 + 12 at y 3, i 3, so it
           // stays within one byte.
           for (int i = 0; i < 4; ++i) row[i] = static_cast<uint8_t>(0x10 * (i + 4 * y) + 15 - i);
         }
         return r;
       },
       16, false},
      {"8-bit, 100 colours", [] { return EightBitRamp(10, 10, 100); }, 100, false},
      {"8-bit grey, as a greyscale JPEG decodes", [] { return EightBitRamp(16, 16, 256); }, 256,
       false},
      {"15-bit", [] { return TrueColorRaster(TRasterFormat::rf15Bit, 9, 5); }, 256, true},
      {"16-bit", [] { return TrueColorRaster(TRasterFormat::rf16Bit, 9, 5); }, 256, true},
      {"24-bit", [] { return TrueColorRaster(TRasterFormat::rf24Bit, 9, 5); }, 256, true},
      {"32-bit", [] { return TrueColorRaster(TRasterFormat::rf32Bit, 9, 5); }, 256, true},
      {"device", [] { return TrueColorRaster(TRasterFormat::rfDevice, 9, 5); }, 256, true},
  };
  const TNetscapeColorLookup lookup;
  for (const auto& c : cases) {
    const auto raster = c.make();
    const TRasterFormat formatBefore = raster->PixelFormat();
    TGIFImage image;
    image.Assign(raster.get());
    ASSERT_EQ(image.FrameCount(), 1) << c.name;
    const TGIFSubImage& frame = *image.Frame(0);
    const int w = raster->Width(), h = raster->Height();
    EXPECT_EQ(image.Width(), w) << c.name;
    EXPECT_EQ(image.Height(), h) << c.name;
    EXPECT_EQ(frame.FrameLeft(), 0);
    EXPECT_EQ(frame.FrameWidth(), w) << c.name;
    EXPECT_EQ(frame.FrameHeight(), h) << c.name;
    // Kept formats carry their palette's size. Reduced ones get 256 entries, the web colours plus
    // black filler.
    EXPECT_EQ(frame.LocalColorTable.EntryCount, c.colours) << c.name;
    // The colours live only in the frame's local table, never in a global one.
    EXPECT_EQ(image.LogicalScreen.GlobalColorTable.EntryCount, 0);
    EXPECT_EQ(frame.ExtensionList.ItemCount(), 0);
    ASSERT_TRUE(frame.RasterCache()) << c.name;
    // The frame keeps its own copy of the raster. It is 8-bit after reduction, otherwise in the
    // source's format.
    EXPECT_EQ(frame.RasterCache()->PixelFormat(), c.reduced ? TRasterFormat::rf8Bit : formatBefore);
    // Our raster is left in its own format.
    EXPECT_EQ(raster->PixelFormat(), formatBefore) << c.name;
    ASSERT_EQ(frame.Pixels.size(), size_t(w) * h) << c.name;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const TColor colour = raster->PixelColor(x, y);
        const uint8_t index = frame.Pixels[size_t(y) * w + x];
        if (c.reduced) {
          // Each index must equal the direct web-palette match of the pixel's own colour, so
          // Assign must not diffuse error the way the dithered reduction does.
          EXPECT_EQ(index, lookup
                               .MatchColor(uint8_t(ColorRed(colour)), uint8_t(ColorGreen(colour)),
                                           uint8_t(ColorBlue(colour)))
                               .Index)
              << c.name << " at " << x << "," << y;
        } else {
          // For kept formats, the table entry at the stored index must reproduce the raster's
          // colour exactly.
          EXPECT_EQ(JoinColor(frame.LocalColorTable.Entries[index]), colour)
              << c.name << " at " << x << "," << y;
        }
      }
    }
    const Bytes file = Save(image);
    ExpectSameFrame(frame, file, c.name);
    ExpectOthersReadIt(file, c.name);
  }
}

TEST(RasterToGif, IndexedRastersKeepTheirIndices) {
  // 1-bit: leftmost pixel in the high bit; 4-bit: high nibble first.
  auto one = MakeRaster(TRasterFormat::rf1Bit, 10, 1, GreyPalette(2));
  // 0xB1 is 10110001 and gives the first eight pixels. 0x7F gives its top two bits, 0 and 1, and
  // its other six bits lie past the width.
  one->ScanLine(0)[0] = 0xB1;
  one->ScanLine(0)[1] = 0x7F;
  auto four = MakeRaster(TRasterFormat::rf4Bit, 5, 1, GreyPalette(16));
  // 0x1F gives 1, 15 and 0xA2 gives 10, 2. The low nibble E of 0x9E is past the 5-pixel width, so
  // only its 9 is used.
  four->ScanLine(0)[0] = 0x1F;
  four->ScanLine(0)[1] = 0xA2;
  four->ScanLine(0)[2] = 0x9E;
  const struct {
    const TBitmap* raster;
    Bytes expected;
  } cases[] = {{one.get(), {1, 0, 1, 1, 0, 0, 0, 1, 0, 1}}, {four.get(), {1, 15, 10, 2, 9}}};
  for (const auto& c : cases) {
    TGIFImage image;
    // AssignRasterToImage is called directly here, with the raster by reference.
    AssignRasterToImage(image, *c.raster);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(Bytes(image.Frame(0)->Pixels.begin(), image.Frame(0)->Pixels.end()), c.expected);
  }
}

// Whole files, byte for byte, and the fields that follow from the table size.
TEST(RasterToGif, WrittenFiles) {
  auto white = MakeRaster(TRasterFormat::rf24Bit, 1, 1);
  white->ScanLine(0)[0] = white->ScanLine(0)[1] = white->ScanLine(0)[2] = 255;
  // A default bitmap has no size, so it gives a file with no image descriptor.
  TBitmap empty;
  auto checker = MakeRaster(TRasterFormat::rf1Bit, 2, 2, GreyPalette(2));
  // 0x40 is 01000000, so row 0 holds pixels 0 and 1. 0x80 makes row 1 hold 1 and 0.
  checker->ScanLine(0)[0] = 0x40;  // 0, 1
  checker->ScanLine(1)[0] = 0x80;  // 1, 0
  auto hundred = MakeRaster(TRasterFormat::rf8Bit, 3, 1, GreyPalette(100));
  auto sixteen = MakeRaster(TRasterFormat::rf4Bit, 3, 1, GreyPalette(16));

  // The 1×1 screen has packed byte 0x77: no global table flag, colour resolution 7, size 7. The
  // descriptor's 0x87 flags a local table of 2^(7+1) = 256 entries.
  Bytes whiteFile = {'G', 'I',  'F', '8', '7', 'a', 1, 0, 1, 0, 0x77, 0,
                     0,   0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0x87};
  for (int i = 0; i < 256; ++i) {
    // The first 216 entries are the web colours, with each channel a multiple of 51 taken from
    // i/36, i/6 % 6 and i % 6. Entries 216..255 are black filler.
    for (int channel : {i / 36, i / 6 % 6, i % 6}) {
      whiteFile.push_back(i < 216 ? static_cast<uint8_t>(51 * channel) : 0);
    }
  }
  // White is web index 215 = 5*36 + 5*6 + 5, so the image data matches the single-pixel LZW case
  // for index 215. The total is 23 + 768 + 8 = 799 bytes.
  whiteFile.insert(whiteFile.end(), {0x08, 0x04, 0x00, 0xAF, 0x05, 0x04, 0x00, 0x3B});

  const struct {
    const char* name;
    const TBitmap* raster;
    size_t size;
    Bytes exact;  // the whole file, when given
    uint8_t screenPacked, imagePacked;
    int tableEntries;  // as written, black filler included
    int minCodeSize;
  } cases[] = {
      {"1x1 white", white.get(), 799, whiteFile, 0x77, 0x87, 256, 8},
      {"empty",
       &empty,
       14,
       {'G', 'I', 'F', '8', '7', 'a', 0, 0, 0, 0, 0x77, 0, 0, 0x3B},
       0x77,
       0,
       0,
       0},
      {"2x2 1-bit",
       checker.get(),
       36,
       {'G', 'I',  'F', '8', '7', 'a',  2,    0,    2,    0,    0x00, 0,
        0,   0x2C, 0,   0,   0,   0,    2,    0,    2,    0,    0x80, 0,
        0,   0,    255, 255, 255, 0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B},
       0x00,
       0x80,
       2,
       2},
      {"100 colours", hundred.get(), 0, {}, 0x66, 0x86, 128, 7},
      {"16 colours", sixteen.get(), 0, {}, 0x33, 0x83, 16, 4},
  };
  // In every case the screen's packed byte repeats the table's size code in both the resolution
  // and size fields. For example, 128 entries give code 6 and 0x66, and 2 entries give code 0 and
  // 0x00.
  for (const auto& c : cases) {
    TGIFImage image;
    image.Assign(c.raster);
    const Bytes file = Save(image);
    // Saving must not change the image, so a second save gives the same bytes.
    EXPECT_EQ(Save(image), file) << c.name << ": saving twice";
    if (!c.exact.empty()) {
      EXPECT_EQ(file, c.exact) << c.name;
      EXPECT_EQ(file.size(), c.size) << c.name;
    }
    ASSERT_GT(file.size(), 13u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{'G', 'I', 'F', '8', '7', 'a'}));
    // Byte 10 is the logical screen's packed field, after 6 signature bytes and two 16-bit sides.
    EXPECT_EQ(file[10], c.screenPacked) << c.name;
    if (c.tableEntries == 0) continue;
    // Byte 22 is the descriptor's packed field. It follows the 13-byte screen part, the 0x2C
    // separator and four 16-bit fields, and the local table starts at 23.
    EXPECT_EQ(file[22], c.imagePacked) << c.name;
    // The minimum code size byte directly follows the table. For 1×1 white it sits at 23 + 768 =
    // 791 and holds 8.
    const size_t codeSizeAt = 23 + 3 * size_t(c.tableEntries);
    ASSERT_GT(file.size(), codeSizeAt);
    EXPECT_EQ(file[codeSizeAt], c.minCodeSize) << c.name;
    // The filler entries after the raster's own colours are black.
    const int own = image.Frame(0)->LocalColorTable.EntryCount;
    // For 100 colours this covers entries 100..127 of the 128 written.
    for (size_t i = 23 + 3 * size_t(own); i < codeSizeAt; ++i) EXPECT_EQ(file[i], 0) << c.name;
    ExpectOthersReadIt(file, c.name);
  }
}

TEST(RasterToGif, SidesAbove65535FailBeforeAnyWork) {
  TGIFImage image;
  auto small = MakeRaster(TRasterFormat::rf8Bit, 4, 4, GreyPalette(4));
  for (const auto& [w, h] : {std::pair{65536, 1}, std::pair{1, 65536}, std::pair{70000, 2}}) {
    // Loading a small raster first shows that the failure empties a document that had content.
    image.Assign(small.get());  // a document with content, reset by the failure
    const auto big = MakeRaster(TRasterFormat::rf24Bit, w, h);
    test::ExpectThrowWith<GIFException>([&] { image.Assign(big.get()); },
                                        "GIF image width and height are limited to 65535 pixels",
                                        std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    // The oversized raster is not converted, so the failure happens before any pixel work.
    EXPECT_EQ(big->PixelFormat(), TRasterFormat::rf24Bit);
  }
  // The limit itself is fine, and the encoder handles the long row.
  const auto widest = MakeRaster(TRasterFormat::rf24Bit, 65535, 1);
  image.Assign(widest.get());
  ASSERT_EQ(image.FrameCount(), 1);
  EXPECT_EQ(image.Width(), 65535);
  ExpectSameFrame(*image.Frame(0), Save(image), "65535 wide");
}

TEST(RasterToGif, EmptyRasterGivesOneEmptyFrame) {
  TGIFImage image;
  TBitmap empty;
  image.Assign(&empty);
  ASSERT_EQ(image.FrameCount(), 1);
  // An empty raster still gives a frame, but one with no colour table and a 0×0 document.
  EXPECT_TRUE(image.Frame(0)->IsEmptyFrame());
  EXPECT_EQ(image.Frame(0)->LocalColorTable.EntryCount, 0);
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
}

}  // namespace
}  // namespace tw
