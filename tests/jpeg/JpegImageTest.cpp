// TJPEGImage: states, settings, encoding and decoding paths, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <typeinfo>

#include "raster/Display.h"
#include "raster/Errors.h"
#include "tests/jpeg/JpegTestSupport.h"
#include "tests/raster/BmpBuilder.h"
#include "tests/support/Corpus.h"
#include "tests/support/ScopedPixelLimit.h"

namespace tw::test {
namespace {

// Reads a corpus file below CorpusDir()/jpeg into memory, so that cases can be built from its
// bytes.
std::vector<uint8_t> CorpusBytes(const std::string& name) {
  TMemoryStream s;
  s.LoadFromFile(CorpusDir() + "/jpeg/" + name);
  return s.CopyBytes();
}

// Colour ramps in which red and blue run opposite ways, so a swapped byte order
// shows as a large difference.
TColor CrossRamp(int x, int y) {
  // Widths stay at most 64, so red reaches at most 189 and blue falls no lower than 66, with no
  // byte wraparound; for example, x = 10 gives red 30 and blue 225.
  return MakeColor(static_cast<uint8_t>(x * 3), static_cast<uint8_t>(64 + y * 2),
                   static_cast<uint8_t>(255 - x * 3));
}

// Quality 90 keeps these smooth ramps within a few levels; 2x2 chroma
// subsampling and edge replication in tiny pictures account for the rest.
constexpr int kRampTolerance = 10;

TEST(JpegImage, ColourRoundTripKeepsColoursAndByteOrder) {
  struct Case {
    int width, height;
  };
  // One-pixel-wide and one-pixel-high pictures fill only part of each block, so edge replication
  // is exercised along with the normal case.
  for (const Case c : {Case{64, 48}, Case{37, 1}, Case{1, 19}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TBitmap source;
    Fill24(source, c.width, c.height, CrossRamp);
    TJPEGImage jpeg;
    LoadBytes(jpeg, EncodeRaster(source));
    EXPECT_EQ(jpeg.Width(), c.width);
    EXPECT_EQ(jpeg.Height(), c.height);
    const TBitmap& decoded = jpeg.Bitmap();
    ASSERT_EQ(decoded.PixelFormat(), TRasterFormat::rf24Bit);
    ASSERT_EQ(decoded.Width(), c.width);
    ASSERT_EQ(decoded.Height(), c.height);
    EXPECT_LE(MaxDifference(source, decoded), kRampTolerance);
  }
}

TEST(JpegImage, EncodesBaselineColourAtQuality90) {
  TBitmap source;
  Fill24(source, 32, 16, CrossRamp);
  const std::vector<uint8_t> bytes = EncodeRaster(source);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  // No progressive frame marker (0xC2) may appear, and a baseline one (0xC0) must.
  EXPECT_EQ(FindMarker(bytes, 0xC2), std::string::npos);
  const size_t sof = FindMarker(bytes, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // After the marker come the length (2 bytes), precision (1), height (2) and width (2), so offset
  // 9 is the component count.
  EXPECT_EQ(bytes[sof + 9], 3) << "components";
  // The first luminance entries 16, 11, 12 scaled to quality 90.
  const size_t dqt = FindMarker(bytes, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  // Offset 4 follows the marker and length; 0x00 means 8-bit precision and table 0.
  EXPECT_EQ(bytes[dqt + 4], 0x00) << "8-bit table 0";
  // Quality 90 scales the table by 20%, so 16 becomes (16*20+50)/100 = 3, and 11 and 12 both
  // become 2.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(dqt) + 5, bytes.begin() + long(dqt) + 8),
            (std::vector<uint8_t>{3, 2, 2}));
}

// Blocks of 16 pixels, one palette index each, so block centres keep their colour.
void FillIndexed(TBitmap& b, TRasterFormat format, const TLogPalette& palette, int width) {
  b.SetPixelFormat(format);
  b.SetPalette(MakePalette(palette));
  b.SetSize(width, 16);
  // Only 8-bit and 1-bit layouts are written here; any other format is filled as 1-bit.
  const int bits = format == TRasterFormat::rf8Bit ? 8 : 1;
  for (int y = 0; y < 16; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // Each 16-pixel column block takes the next palette index in turn; with two colours and
      // width 64 the blocks are 0, 1, 0, 1.
      const int index = (x / 16) % int(palette.size());
      if (bits == 8) {
        row[x] = static_cast<uint8_t>(index);
      } else {
        // 1-bit rows pack the leftmost pixel in the high bit; for example, x = 9 is bit 0x40 of
        // byte 1.
        const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
        // The bit is always set or cleared explicitly, so the result does not depend on what the
        // row held before.
        row[x / 8] = static_cast<uint8_t>(index ? row[x / 8] | bit : row[x / 8] & ~bit);
      }
    }
  }
}

TEST(JpegImage, IndexedRastersEncodeAsColourWithTheirPaletteColours) {
  struct Case {
    const char* name;
    TRasterFormat format;
    TLogPalette palette;
  };
  const Case cases[] = {
      {"8-bit",
       TRasterFormat::rf8Bit,
       {{200, 30, 40, 0}, {20, 160, 60, 0}, {30, 50, 210, 0}, {240, 220, 90, 0}}},
      {"1-bit", TRasterFormat::rf1Bit, {{20, 40, 140, 0}, {250, 150, 30, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source;
    FillIndexed(source, c.format, c.palette, 64);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    // The object's own raster keeps its format; only a shared copy became 24-bit.
    EXPECT_EQ(jpeg.Bitmap().PixelFormat(), c.format);
    EXPECT_EQ(source.PixelFormat(), c.format);

    const size_t sof = FindMarker(out.CopyBytes(), 0xC0);
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(out.Bytes()[sof + 9], 3) << "components";
    TJPEGImage back;
    LoadBytes(back, out.CopyBytes());
    const TBitmap& decoded = back.Bitmap();
    // Pixels are sampled at block centres (x = 8, 24, 40, 56; y = 8), away from edges where
    // compression blends neighbouring colours.
    for (int block = 0; block < 4; ++block) {
      const TPaletteEntry& want = c.palette[size_t(block) % c.palette.size()];
      const TColor got = decoded.PixelColor(block * 16 + 8, 8);
      EXPECT_NEAR(int(ColorRed(got)), want.Red, 12) << "block " << block;
      EXPECT_NEAR(int(ColorGreen(got)), want.Green, 12) << "block " << block;
      EXPECT_NEAR(int(ColorBlue(got)), want.Blue, 12) << "block " << block;
    }
  }
}

TEST(JpegImage, EightBitOutputQuantisesToAtMost236Colours) {
  TBitmap source;
  Fill24(source, 64, 48, CrossRamp);
  const std::vector<uint8_t> bytes = EncodeRaster(source);
  TJPEGImage jpeg;
  // The output format must be chosen before loading, so that decoding produces the 8-bit paletted
  // raster.
  jpeg.Settings.OutputFormat = TJPEGPixelFormat::jf8Bit;
  LoadBytes(jpeg, bytes);
  const TBitmap& decoded = jpeg.Bitmap();
  ASSERT_EQ(decoded.PixelFormat(), TRasterFormat::rf8Bit);
  ASSERT_TRUE(decoded.Palette());
  EXPECT_LE(decoded.Palette()->size(), 236u);
  // Dithering spreads the error; the average stays small.
  long total = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const TColor a = source.PixelColor(x, y), b = decoded.PixelColor(x, y);
      total += std::abs(int(ColorRed(a)) - int(ColorRed(b))) +
               std::abs(int(ColorGreen(a)) - int(ColorGreen(b))) +
               std::abs(int(ColorBlue(a)) - int(ColorBlue(b)));
    }
  // The 64*48*3 = 9216 channel samples must differ by less than 6 levels on average.
  EXPECT_LT(total / (64 * 48 * 3), 6);
}

TEST(JpegImage, EmptyRastersSaveNothing) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "tarnwick-jpeg-empty.jpg").string();
  // A width of 0 leaves the size unset and a width of 5 gives a 5 x 0 raster; both have no pixels.
  for (const int width : {0, 5}) {
    SCOPED_TRACE(width);
    TBitmap source;
    source.SetPixelFormat(TRasterFormat::rf24Bit);
    if (width) source.SetSize(width, 0);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    EXPECT_TRUE(jpeg.Empty());
    // Saving an empty image is expected to write a file of zero bytes rather than fail.
    jpeg.SaveToFile(path);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(jpeg.Empty()) << "a 0-byte data stream now exists";
  }
  std::filesystem::remove(path);
}

TEST(JpegImage, LoadedFileSavesItsBytesUnchanged) {
  const std::vector<uint8_t> bytes = CorpusBytes("libjpeg-turbo/testimgp.jpg");
  TJPEGImage jpeg;
  LoadBytes(jpeg, bytes);
  EXPECT_EQ(jpeg.Width(), 227);
  EXPECT_EQ(jpeg.Height(), 149);
  EXPECT_TRUE(jpeg.Settings.ProgressiveEncoding) << "a file with several scans";
  TMemoryStream out;
  jpeg.SaveToStream(out);
  // Saving a loaded image is expected to write its original data stream back rather than re-encode
  // it.
  EXPECT_EQ(out.CopyBytes(), bytes);
}

TEST(JpegImage, ScaledSizeIsKnownBeforeDecoding) {
  TBitmap source;
  Fill24(source, 37, 23, CrossRamp);
  const std::vector<uint8_t> bytes = EncodeRaster(source);
  struct Case {
    TJPEGScale scale;
    int width, height;
  };
  // Scaled sizes round up: 37/2 = 18.5 gives 19, 23/2 gives 12, 37/8 gives 5 and 23/8 gives 3.
  for (const Case c : {Case{TJPEGScale::jsFullSize, 37, 23}, Case{TJPEGScale::jsHalf, 19, 12},
                       Case{TJPEGScale::jsEighth, 5, 3}}) {
    SCOPED_TRACE(int(c.scale));
    TJPEGImage jpeg;
    jpeg.Settings.Scale = c.scale;
    LoadBytes(jpeg, bytes);
    // Width and Height are checked before Bitmap() triggers the decode.
    EXPECT_EQ(jpeg.Width(), c.width);
    EXPECT_EQ(jpeg.Height(), c.height);
    EXPECT_EQ(jpeg.Bitmap().Width(), c.width);
    EXPECT_EQ(jpeg.Bitmap().Height(), c.height);
  }
}

TEST(JpegImage, TruncatedFileDecodesAsFarAsItsDataGoes) {
  TBitmap source;
  Fill24(source, 64, 64, CrossRamp);
  const std::vector<uint8_t> full = EncodeRaster(source);
  TJPEGImage whole;
  LoadBytes(whole, full);
  // Cut halfway through the entropy-coded data.
  const size_t scan = FindMarker(full, 0xDA);
  ASSERT_NE(scan, std::string::npos);
  TJPEGImage cut;
  std::vector<std::string> warnings;
  // Warnings must name this object as sender with severity 1; they are collected so the test can
  // check their number and order.
  cut.WarningHandler = [&](const TPersistent* sender, int severity, const std::string& message) {
    EXPECT_EQ(sender, &cut);
    EXPECT_EQ(severity, 1);
    warnings.push_back(message);
  };
  // The cut falls midway between the scan marker and the end of the file, which leaves the scan
  // header whole and part of the coded data.
  LoadBytes(cut, std::vector<uint8_t>(full.begin(), full.begin() + long(scan + full.size()) / 2));
  EXPECT_TRUE(warnings.empty()) << "loading reads only the header";
  const TBitmap& decoded = cut.Bitmap();
  // Each warning is reported once, though the end marker is supplied again for
  // every read past the data.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Premature end of JPEG file",
                                      "Corrupt JPEG data: premature end of data segment"}));
  ASSERT_EQ(decoded.PixelFormat(), TRasterFormat::rf24Bit);
  ASSERT_EQ(decoded.Height(), 64);
  const TBitmap& reference = whole.Bitmap();
  // The first eight rows lie within the data that was kept, so they must match the full decode
  // byte for byte.
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(0, std::memcmp(decoded.ConstScanLine(y), reference.ConstScanLine(y), 64 * 3))
        << "row " << y;
  EXPECT_NE(0, std::memcmp(decoded.ConstScanLine(63), reference.ConstScanLine(63), 64 * 3))
      << "the last row lies past the data";
}

TEST(JpegImage, LongSegmentsAreSkippedAcrossChunks) {
  TBitmap source;
  Fill24(source, 24, 24, CrossRamp);
  const std::vector<uint8_t> plain = EncodeRaster(source);
  // A comment of 10000 bytes after the start marker spans several 4096-byte
  // chunks; it holds end-of-image markers, which a short skip would land on.
  std::vector<uint8_t> padded(plain.begin(), plain.begin() + 2);
  // The length field counts its own two bytes, so 10002 covers a body of 10000 bytes, which is the
  // 5000 end-of-image pairs below.
  const std::vector<uint8_t> comment = {0xFF, 0xFE, 10002 >> 8, 10002 & 0xFF};
  padded.insert(padded.end(), comment.begin(), comment.end());
  for (int i = 0; i < 5000; ++i) padded.insert(padded.end(), {0xFF, 0xD9});
  padded.insert(padded.end(), plain.begin() + 2, plain.end());
  TJPEGImage a, b;
  LoadBytes(a, plain);
  LoadBytes(b, padded);
  // Identical rows show that the whole comment was skipped and the decoder resumed at the real
  // segments.
  for (int y = 0; y < 24; ++y)
    ASSERT_EQ(0, std::memcmp(a.Bitmap().ConstScanLine(y), b.Bitmap().ConstScanLine(y), 24 * 3))
        << "row " << y;
}

// Baseline bytes of a small colour picture with its SOF size fields replaced.
std::vector<uint8_t> WithHeaderSize(int width, int height) {
  // An 8 x 8 picture keeps the data tiny, while SetFrameSize rewrites only the claimed dimensions.
  TBitmap source;
  Fill24(source, 8, 8, CrossRamp);
  std::vector<uint8_t> bytes = EncodeRaster(source);
  SetFrameSize(bytes, width, height);
  return bytes;
}

TEST(JpegImage, FailuresRaiseTheirExceptions) {
  enum class Stage { Load, Decode };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Stage stage;
    const std::type_info& kind;
    const char* message;
    const char* cause;  // the library's own words for its code
  };
  const Case cases[] = {
      {"empty data", {}, Stage::Decode, typeid(EJPEG), "JPEG error #42", "Empty input file"},
      {"not a JPEG",
       {'B', 'M', 0, 0, 0, 0},
       Stage::Load,
       typeid(EJPEG),
       "JPEG error #53",
       "Not a JPEG file: starts with 0x42 0x4d"},
      {"12-bit samples", CorpusBytes("libjpeg-turbo/testorig12.jpg"), Stage::Load, typeid(EJPEG),
       "JPEG error #15", "Unsupported JPEG data precision 12"},
      {"lossless", CorpusBytes("jpegsuite/lossless_huffman/32x32x8_grayscale.jpg"), Stage::Load,
       typeid(EJPEG), "JPEG error #60", "Unsupported JPEG process: SOF type 0xc3"},
      // A pixel store of 12 GB is refused before anything is allocated, also
      // with the pixel limit lifted.
      {"65500 x 65500", WithHeaderSize(65500, 65500), Stage::Decode, typeid(EOutOfMemory),
       "Out of memory", ""},
  };
  // The limit stays lifted for the whole loop, so the 65500 case reaches the memory check rather
  // than the pixel-limit error.
  const ScopedPixelLimit noLimit(0);
  TBitmap small;
  Fill24(small, 5, 3, CrossRamp);
  // A valid 5-wide picture is loaded first, so a failed load can be shown to leave it in place.
  const std::vector<uint8_t> valid = EncodeRaster(small);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage jpeg;
    LoadBytes(jpeg, valid);
    try {
      // Load-stage cases must throw here; reaching the next line is allowed only for decode-stage
      // cases.
      LoadBytes(jpeg, c.bytes);
      ASSERT_EQ(c.stage, Stage::Decode) << "load succeeded";
      EXPECT_FALSE(jpeg.Empty());
      // Bitmap() forces the decode, which must throw for the remaining cases.
      jpeg.Bitmap();
      ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
      // typeid compares the exact dynamic type, so a different subclass of Exception fails the
      // case.
      EXPECT_EQ(typeid(e), c.kind);
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Cause(), c.cause);
      // A failed load leaves the object holding what it had.
      if (c.stage == Stage::Load) {
        EXPECT_EQ(jpeg.Width(), 5);
      }
    }
  }
}

TEST(JpegImage, FailedDecodeKeepsTheRowsDecodedSoFar) {
  TBitmap source;
  Fill24(source, 32, 32, CrossRamp);
  std::vector<uint8_t> bytes = EncodeRaster(source);
  // A quantisation table with an index the format does not have, after the scan:
  // the library fails once every row is out.
  std::vector<uint8_t> badTable = {0xFF, 0xDB, 0x00, 0x43, 0x07};
  badTable.resize(badTable.size() + 64, 1);
  // Inserting before the last two bytes places the table after the scan but ahead of the
  // end-of-image marker.
  bytes.insert(bytes.end() - 2, badTable.begin(), badTable.end());
  TJPEGImage jpeg;
  LoadBytes(jpeg, bytes);
  try {
    jpeg.Bitmap();
    FAIL() << "decoded";
  } catch (const EJPEG& e) {
    EXPECT_STREQ(e.what(), "JPEG error #31");
  }
  // A second Bitmap() call is expected to return the rows already decoded without throwing, and
  // all of them must stay within tolerance.
  const TBitmap& kept = jpeg.Bitmap();
  ASSERT_EQ(kept.Width(), 32);
  EXPECT_LE(MaxDifference(source, kept), kRampTolerance);
}

TEST(JpegImage, CmykFileDecodesToInvertedInkColours) {
  const std::string name = "jpegsuite/baseline/32x32x8_cmyk.jpg";
  TJPEGImage jpeg;
  jpeg.LoadFromFile(CorpusDir() + "/jpeg/" + name);
  const TBitmap& decoded = jpeg.Bitmap();
  ASSERT_EQ(decoded.PixelFormat(), TRasterFormat::rf24Bit);
  RefImage ref;
  ASSERT_TRUE(ref.Load(CorpusDir() + "/ref/jpeg/" + name + ".ppm"));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* want = ref.At(x, y);
      // CMYK output must equal the reference exactly, with no tolerance.
      ASSERT_EQ(decoded.PixelColor(x, y), MakeColor(want[0], want[1], want[2])) << x << "," << y;
    }
}

TEST(JpegImage, SizeCannotBeChanged) {
  TJPEGImage jpeg;
  for (int which = 0; which < 2; ++which) {
    try {
      // Both setters are tried, one per pass, and each must raise the same error.
      which ? jpeg.SetHeight(3) : jpeg.SetWidth(3);
      ADD_FAILURE() << "size changed";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
  }
}

TEST(JpegImage, AssignmentBetweenImageObjects) {
  TBitmap source;
  Fill24(source, 20, 10, CrossRamp);
  TJPEGImage jpeg;
  LoadBytes(jpeg, EncodeRaster(source));

  TBitmap raster;
  // Assigning a JPEG to a raster decodes it, so the raster gets the same size and colours within
  // the ramp tolerance.
  raster.Assign(&jpeg);
  EXPECT_EQ(raster.Width(), 20);
  EXPECT_LE(MaxDifference(source, raster), kRampTolerance);

  // A JPEG object takes the other's data as it is.
  TJPEGImage other;
  other.Assign(&jpeg);
  TMemoryStream a, b;
  jpeg.SaveToStream(a);
  other.SaveToStream(b);
  // Equal saved bytes show that the copy took the data stream itself.
  EXPECT_EQ(a.CopyBytes(), b.CopyBytes());

  try {
    jpeg.Assign(nullptr);
    ADD_FAILURE() << "assigned nil";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TJPEGImage");
  }
}

TEST(JpegImage, DefaultOutputFormatFollowsTheDisplayDepth) {
  // The depth is saved and restored, together with the defaults derived from it, because both are
  // global and would leak into later tests.
  const int saved = DisplayBitsPerPixel();
  for (const auto& [bits, format] :
       {std::pair{8, TJPEGPixelFormat::jf8Bit}, std::pair{16, TJPEGPixelFormat::jf24Bit}}) {
    SetDisplayBitsPerPixel(bits);
    // The defaults are read again after each depth change; new objects pick up the default set at
    // that point.
    InitJpegDefaultsFromDisplay();
    EXPECT_EQ(TJPEGImage().Settings.OutputFormat, format) << bits;
  }
  SetDisplayBitsPerPixel(saved);
  InitJpegDefaultsFromDisplay();
}

// Rasters of every stored layout encode from their own rows exactly as their 24-bit
// conversion does: the same bytes, whether the rows are widened on the way or the
// whole picture is converted first.
TEST(JpegImage, EveryRasterFormatEncodesLikeItsTwentyFourBitConversion) {
  struct Case {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    std::vector<uint32_t> masks;
    int colors;  // colour table entries
    TRasterFormat format;
  };
  const Case cases[] = {
      {"1-bit", 1, 0, {}, 2, TRasterFormat::rf1Bit},
      {"4-bit", 4, 0, {}, 16, TRasterFormat::rf4Bit},
      {"4-bit, 5 colours", 4, 0, {}, 5, TRasterFormat::rf4Bit},
      {"8-bit", 8, 0, {}, 256, TRasterFormat::rf8Bit},
      {"8-bit, 3 colours", 8, 0, {}, 3, TRasterFormat::rf8Bit},
      {"15-bit", 16, 0, {}, 0, TRasterFormat::rf15Bit},
      {"16-bit 565", 16, 3, {0xF800, 0x07E0, 0x001F}, 0, TRasterFormat::rf16Bit},
      {"16-bit 444", 16, 3, {0x0F00, 0x00F0, 0x000F}, 0, TRasterFormat::rfCustom},
      {"24-bit", 24, 0, {}, 0, TRasterFormat::rf24Bit},
      {"32-bit", 32, 0, {}, 0, TRasterFormat::rf32Bit},
      {"32-bit 10-bit channels", 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, 0, TRasterFormat::rfCustom},
      {"run-length 8-bit", 8, 1, {}, 256, TRasterFormat::rfDevice},
  };
  constexpr int kWidth = 21, kHeight = 11;  // partial blocks and row padding
  uint32_t seed = 7;
  // A linear congruential step taking bits 16–23, seeded with 7, so every run builds the same
  // colours and pixel bytes.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.bitCount = c.bitCount;
    layout.compression = c.compression;
    layout.masks = c.masks;
    layout.colorsUsed = uint32_t(c.colors);
    for (int i = 0; i < c.colors; ++i) layout.colors.push_back({next(), next(), next()});
    // Compression 1 is 8-bit run-length coding, which loads as a device-format raster.
    if (c.compression == 1) {
      // Runs of four pixels, one end-of-line per row, then the end of the picture.
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 4)
          layout.pixels.insert(layout.pixels.end(), {uint8_t(std::min(4, kWidth - x)), next()});
        layout.pixels.insert(layout.pixels.end(), {0, 0});
      }
      layout.pixels.insert(layout.pixels.end(), {0, 1});
    } else {
      // Rows are padded to whole 32-bit words; for example, 24-bit rows need 21*24 = 504 bits, so
      // (504+31)/32*4 = 64 bytes.
      const int rowBytes = (kWidth * c.bitCount + 31) / 32 * 4;
      for (int i = 0; i < rowBytes * kHeight; ++i) layout.pixels.push_back(next());
    }
    TMemoryStream file = BmpStream(layout);
    TBitmap source;
    source.LoadFromStream(file);
    ASSERT_EQ(source.PixelFormat(), c.format);

    TBitmap wide;
    // The conversion runs on a copy, so source keeps its own layout for the encode that is
    // compared.
    wide.Assign(&source);
    wide.SetPixelFormat(TRasterFormat::rf24Bit);
    EXPECT_EQ(EncodeRaster(source), EncodeRaster(wide));
    EXPECT_EQ(source.PixelFormat(), c.format) << "the source keeps its own rows";
  }
}

}  // namespace
}  // namespace tw::test
