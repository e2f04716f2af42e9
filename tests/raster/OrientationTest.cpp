// Reading the EXIF orientation of a JPEG file and turning a raster upright by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/Bitmap.h"
#include "raster/Orientation.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each int becomes one byte; only its low 8 bits are kept.
void Append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
}

// A TIFF structure with one directory of one entry (tag, type, count, value).
Bytes Tiff(bool bigEndian, int tag, int type, int count, int value, int directory = 8) {
  Bytes t;
  // u16 and u32 write in the order bigEndian picks; u32 is two u16 halves, high half first for
  // big-endian.
  auto u16 = [&](int v) {
    bigEndian ? Append(t, {v >> 8 & 0xFF, v & 0xFF}) : Append(t, {v & 0xFF, v >> 8 & 0xFF});
  };
  auto u32 = [&](int v) {
    bigEndian ? (u16(v >> 16), u16(v & 0xFFFF)) : (u16(v & 0xFFFF), u16(v >> 16));
  };
  // Byte-order mark, then 42 and the directory offset, which defaults to 8, straight after this
  // 8-byte header.
  bigEndian ? Append(t, {'M', 'M'}) : Append(t, {'I', 'I'});
  u16(42);
  u32(directory);
  u16(1);
  // The 4-byte value field holds the 16-bit value in its first two bytes, where a SHORT sits in
  // either byte order.
  u16(tag), u16(type), u32(count), u16(value), u16(0);
  // A next-directory offset of 0 ends the chain.
  u32(0);
  return t;
}

Bytes Segment(int marker, const Bytes& body) {
  Bytes s;
  // The length counts its own two bytes but not the marker, so a 14-byte body gives 16.
  const int length = static_cast<int>(body.size()) + 2;
  Append(s, {0xFF, marker, length >> 8, length & 0xFF});
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes ExifBody(const Bytes& tiff) {
  // The EXIF identifier and its two zero bytes precede the TIFF data.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), tiff.begin(), tiff.end());
  return b;
}

Bytes Jpeg(std::initializer_list<Bytes> segments) {
  Bytes j = {0xFF, 0xD8};
  for (const Bytes& s : segments) j.insert(j.end(), s.begin(), s.end());
  // Start of scan with an empty header, then end of image; anything appended after this lies
  // beyond the scan.
  Append(j, {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return j;
}

TEST(ExifOrientation, ReadsTheTagOrFallsBackToUpright) {
  const Bytes jfif = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // An APP1 segment without the EXIF identifier, which the reader has to pass over.
  const Bytes xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/', 0});
  Bytes truncated = Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 6)))});
  // 20 bytes keep the start marker, the APP1 marker and length, the identifier and the 8-byte TIFF
  // header, but no directory.
  truncated.resize(20);
  Bytes longSegment = Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 6)))});
  // Byte 5 is the low byte of the APP1 length, raising it from 34 to 240.
  longSegment[5] = 0xF0;  // the APP1 length now runs past the file
  struct Case {
    const char* name;
    Bytes file;
    int expected;
  } cases[] = {
      {"no EXIF", Jpeg({jfif}), 1},
      {"little-endian 6", Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 6)))}), 6},
      {"big-endian 8", Jpeg({Segment(0xE1, ExifBody(Tiff(true, 0x0112, 3, 1, 8)))}), 8},
      {"after JFIF and XMP",
       Jpeg({jfif, xmp, Segment(0xE1, ExifBody(Tiff(true, 0x0112, 3, 1, 3)))}), 3},
      {"fill bytes before a marker",
       [] {
         Bytes j = Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 5)))});
         // Two 0xFF fill bytes right after the start marker, before the APP1 marker's own 0xFF.
         j.insert(j.begin() + 2, {0xFF, 0xFF});
         return j;
       }(),
       5},
      {"after the image data", [&] {
         Bytes j = Jpeg({});
         const Bytes exif = Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 6)));
         j.insert(j.end(), exif.begin(), exif.end());
         return j;
       }(), 1},
      {"other tag only", Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0110, 3, 1, 6)))}), 1},
      {"value 9", Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 9)))}), 1},
      {"value 0", Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 0)))}), 1},
      {"not a SHORT", Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 4, 1, 6)))}), 1},
      {"directory past the block",
       Jpeg({Segment(0xE1, ExifBody(Tiff(false, 0x0112, 3, 1, 6, 4000)))}), 1},
      {"bad byte order mark", [] {
         Bytes t = Tiff(false, 0x0112, 3, 1, 6);
         t[0] = 'X';
         return Jpeg({Segment(0xE1, ExifBody(t))});
       }(), 1},
      {"cut inside the block", truncated, 1},
      {"segment longer than the file", longSegment, 1},
      {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a'}, 1},
      {"empty", Bytes{}, 1},
  };
  // Whenever no valid orientation tag can be read, including values 0 and 9 outside 1 to 8, the
  // result is 1, upright.
  for (const Case& c : cases) EXPECT_EQ(tw::ExifOrientation(c.file), c.expected) << c.name;
}

// A w x h 8-bit raster whose pixel (x, y) holds index 'a' + y * w + x.
void FillLetters(tw::TBitmap& raster, int w, int h) {
  // Indices are letters so that Rows can print each row as text.
  raster.SetPixelFormat(tw::TRasterFormat::rf8Bit);
  raster.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) raster.ScanLine(y)[x] = static_cast<uint8_t>('a' + y * w + x);
}

std::string Rows(const tw::TBitmap& raster) {
  std::string out;
  for (int y = 0; y < raster.Height(); ++y) {
    if (y) out += '/';
    const uint8_t* row = raster.ConstScanLine(y);
    // One byte per pixel, since the raster is 8-bit; rows are joined with '/'.
    out.append(row, row + raster.Width());
  }
  return out;
}

TEST(OrientUpright, EachOrientationOfAThreeByTwoPicture) {
  // The picture as stored is "abc/def"; each row says how it looks upright.
  const char* upright[] = {"abc/def",  "cba/fed",  "fed/cba",  "def/abc",
                           "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
  // Orientations 5 to 8 swap the axes, so the 3 x 2 picture becomes 2 x 3; each turn must keep the
  // format and the same palette object.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    tw::TBitmap raster;
    FillLetters(raster, 3, 2);
    const tw::PaletteRef palette = raster.Palette();
    tw::OrientUpright(raster, orientation);
    EXPECT_EQ(Rows(raster), upright[orientation - 1]) << orientation;
    EXPECT_EQ(raster.PixelFormat(), tw::TRasterFormat::rf8Bit);
    EXPECT_EQ(raster.Palette(), palette) << orientation;
  }
  tw::TBitmap raster;
  FillLetters(raster, 3, 2);
  // Values outside 1 to 8 leave the raster as it was.
  tw::OrientUpright(raster, 0);
  tw::OrientUpright(raster, 9);
  EXPECT_EQ(Rows(raster), "abc/def");
}

TEST(OrientUpright, TurnsBackWholeAcrossTiles) {
  // 24-bit, wider and taller than a tile, in every byte of each pixel: each turn
  // followed by its inverse gives the picture back.
  const int w = 150, h = 70;
  tw::TBitmap original;
  original.SetPixelFormat(tw::TRasterFormat::rf24Bit);
  original.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) original.ScanLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
  // 6 and 8 undo each other; every other orientation from 1 to 7 is its own inverse.
  const int inverse[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};
  for (int orientation = 2; orientation <= 8; ++orientation) {
    tw::TBitmap raster;
    raster.Assign(&original);
    tw::OrientUpright(raster, orientation);
    // Orientations 5 to 8 swap the axes, so the width becomes h.
    ASSERT_EQ(raster.Width(), orientation >= 5 ? h : w);
    tw::OrientUpright(raster, inverse[orientation]);
    ASSERT_EQ(raster.Width(), w);
    ASSERT_EQ(raster.Height(), h);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(0, std::memcmp(raster.ConstScanLine(y), original.ConstScanLine(y), w * 3))
          << orientation << " row " << y;
  }
}

}  // namespace
