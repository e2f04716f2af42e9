// --quality, --auto-orient and --dither: what each changes in the outputs, what
// it leaves byte for byte as the default writes it, and how they combine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conversion/Convert.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"
#include "tests/cli/ShellRun.h"
#include "tests/conversion/BatchFixture.h"

namespace fs = std::filesystem;
using tw::test::Quote;
using tw::test::ReadFile;
using tw::test::SmallBmp;
using tw::test::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Converts one file with the options; the output's bytes, empty on failure.
Bytes ConvertWith(const fs::path& input, const std::string& to, const std::string& options) {
  // Removing the "converted" folder first means each call starts with no earlier output, so the
  // read below can never return bytes from a run with other options. The output is read from
  // "converted" beside the input, named after the input plus the target, e.g. photo.bmp becomes
  // converted/photo.bmp.jpg.
  fs::remove_all(input.parent_path() / "converted");
  // The options go into the command unquoted, so a string such as "--dither --auto-orient" splits
  // into separate words. An empty string only leaves extra spaces.
  const std::string command =
      Quote(TARNWICK_CLI_PATH) + " -q --to " + to + " " + options + " " + Quote(input.string());
  // Any nonzero status from the shell yields an empty vector, and callers treat an empty vector as
  // a failed run.
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(input.parent_path() / "converted" / (input.filename().string() + "." + to));
}

// Rasters are not copied: tests hold them by pointer.
using Raster = std::unique_ptr<tw::TBitmap>;

// The GIF is decoded through TGIFImage, then assigned into a new TBitmap, so the tests read pixels
// from outputs and inputs through the same type.
Raster Decoded(const Bytes& gif) {
  tw::TGIFImage image;
  tw::TMemoryStream stream(gif);
  image.LoadFromStream(stream);
  auto raster = std::make_unique<tw::TBitmap>();
  raster->Assign(&image);
  return raster;
}

// A 24-bit raster of w x h filled by colour(x, y) (red, green, blue).
template <typename F>
Raster Filled(int w, int h, F colour) {
  // The format is set before the size, so each ScanLine row below holds three bytes per pixel.
  auto raster = std::make_unique<tw::TBitmap>();
  raster->SetPixelFormat(tw::TRasterFormat::rf24Bit);
  raster->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 3> rgb = colour(x, y);
      uint8_t* p = raster->ScanLine(y) + x * 3;
      // Rows store blue, green, red in that order, so the callback's red/green/blue triple is
      // written reversed. The x * 3 offset follows from the three-byte pixels.
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0];
    }
  return raster;
}

Bytes Bmp(tw::TBitmap& raster) {
  // The raster is written whole into memory, giving the bytes of a file a test can store as an
  // input picture.
  tw::TMemoryStream stream;
  raster.SaveToStream(stream);
  return stream.CopyBytes();
}

// raster as a JPEG, with an EXIF block giving orientation when it is not 0.
Bytes JpegFile(tw::TBitmap& raster, int orientation, bool gray = false) {
  tw::TJPEGImage jpeg;
  jpeg.Settings.Grayscale = gray;
  jpeg.Assign(&raster);
  tw::TMemoryStream stream;
  jpeg.SaveToStream(stream);
  Bytes bytes = stream.CopyBytes();
  // With orientation 0, no EXIF block is added, so the file carries no orientation at all. Any
  // other value is stored as a single byte in the block.
  if (orientation) {
    const Bytes app1 = {0xFF,
                        0xE1,
                        0,
                        34,
                        'E',
                        'x',
                        'i',
                        'f',
                        0,
                        0,
                        'I',
                        'I',
                        42,
                        0,
                        8,
                        0,
                        0,
                        0,
                        1,
                        0,
                        0x12,
                        0x01,
                        3,
                        0,
                        1,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(orientation),
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0};
    // Inserting at offset 2 places the block directly after the two-byte JPEG start-of-image
    // marker, ahead of every segment the encoder wrote.
    bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
  }
  return bytes;
}

TEST(OutputOptions, EachChangesOnlyWhatItIsFor) {
  tw::test::ScratchFolder scratch;
  tw::InitCodecs(32);
  const fs::path photo = scratch.Path() / "photo.bmp";
  WriteFile(photo, SmallBmp(64, 48, true));
  // A portrait picture stored turned a quarter anticlockwise: red on its left half.
  const Raster turned = Filled(32, 16, [](int x, int) {
    return std::array<uint8_t, 3>{uint8_t(x < 16 ? 220 : 0), 0, uint8_t(x < 16 ? 0 : 220)};
  });
  const fs::path phone = scratch.Path() / "phone.jpg";
  WriteFile(phone, JpegFile(*turned, 6));
  const fs::path gray = scratch.Path() / "gray.jpg";
  // The same raster is written in grey with no orientation block. The last case expects neither
  // dithering nor auto-orient to change its GIF.
  WriteFile(gray, JpegFile(*turned, 0, true));

  // The input is held by reference; photo, phone and gray outlive the array. When same is true the
  // two outputs must be byte-equal, and when false they must differ. For example, "--quality 90"
  // equal to "" shows that the default JPEG quality gives the same bytes as 90.
  struct Case {
    const fs::path& input;
    const char* to;
    const char* options;
    const char* defaultOptions;  // the run the output must equal, or differ from
    bool same;
  } cases[] = {
      {photo, "jpg", "--quality 90", "", true},
      {photo, "jpg", "--quality 40", "", false},
      {photo, "jpg", "--dither --auto-orient", "", true},
      {photo, "jpg", "--quality=40 --dither", "--quality 40", true},
      {photo, "gif", "--quality 40 --auto-orient", "", true},
      {photo, "gif", "--dither", "", false},
      {phone, "gif", "--auto-orient", "", false},
      {phone, "gif", "--auto-orient --dither", "--auto-orient", false},
      {phone, "gif", "--quality 1", "", true},
      {gray, "gif", "--dither --auto-orient", "", true},  // 256 greys keep their colours
  };
  // The output is copied into memory before the reference run, because that run deletes the
  // "converted" folder again.
  for (const Case& c : cases) {
    const Bytes output = ConvertWith(c.input, c.to, c.options);
    const Bytes reference = ConvertWith(c.input, c.to, c.defaultOptions);
    ASSERT_FALSE(output.empty()) << c.options;
    ASSERT_FALSE(reference.empty()) << c.defaultOptions;
    EXPECT_EQ(output == reference, c.same) << c.input << " --to " << c.to << " " << c.options;
  }

  // Lower quality must give a smaller JPEG of the same picture.
  EXPECT_LT(ConvertWith(photo, "jpg", "--quality 40").size(),
            ConvertWith(photo, "jpg", "--quality 90").size());

  // Upright, the red half is on top; as stored, on the left.
  for (const char* options : {"--auto-orient", "--auto-orient --dither"}) {
    // The 150 threshold leaves room for palette rounding and dithering of the 220 channel. Pixel
    // (8, 4) lies in the top half and (8, 28) in the bottom half of the 16 by 32 upright picture.
    const Raster upright = Decoded(ConvertWith(phone, "gif", options));
    ASSERT_EQ(upright->Width(), 16) << options;
    ASSERT_EQ(upright->Height(), 32) << options;
    EXPECT_GT(tw::ColorRed(upright->PixelColor(8, 4)), 150u) << options;
    EXPECT_GT(tw::ColorBlue(upright->PixelColor(8, 28)), 150u) << options;
  }
  // Without --auto-orient the picture keeps its stored 32-pixel width, and (4, 8) lies in the red
  // left half.
  const Raster stored = Decoded(ConvertWith(phone, "gif", ""));
  EXPECT_EQ(stored->Width(), 32);
  EXPECT_GT(tw::ColorRed(stored->PixelColor(4, 8)), 150u);
}

TEST(OutputOptions, DitherKeepsTheAverageColourOfFlatAreas) {
  // Four flat patches of colours between the web levels. Mapped on its own, each
  // pixel rounds the same way (128 grey becomes 102); diffused, each patch keeps
  // its colour on average.
  tw::test::ScratchFolder scratch;
  tw::InitCodecs(32);
  const std::array<uint8_t, 3> colours[4] = {
      {128, 128, 128}, {200, 30, 90}, {70, 160, 240}, {20, 20, 20}};
  // The patch index is (y / 32) * 2 + x / 32. For example, pixel (40, 10) gives 0 * 2 + 1 = 1, so
  // it is {200, 30, 90}, the top-right patch.
  const Raster patches =
      Filled(64, 64, [&](int x, int y) { return colours[(y / 32) * 2 + x / 32]; });
  const fs::path input = scratch.Path() / "patches.bmp";
  WriteFile(input, Bmp(*patches));

  const Raster plain = Decoded(ConvertWith(input, "gif", ""));
  const Raster dithered = Decoded(ConvertWith(input, "gif", "--dither"));
  ASSERT_EQ(dithered->Width(), 64);
  EXPECT_EQ(plain->PixelColor(10, 10), tw::MakeColor(102, 102, 102));
  for (int patch = 0; patch < 4; ++patch) {
    double sum[3] = {};
    int count = 0;
    // Patches 0 and 1 form the top row and 2 and 3 the bottom row, each 32 pixels square.
    const int left = (patch % 2) * 32, top = (patch / 2) * 32;
    // Sampling runs from 4 to 28 inside each patch, 24 × 24 = 576 pixels. This keeps the mean away
    // from the edges, where error diffused from a neighbouring patch could pull it.
    for (int y = top + 4; y < top + 28; ++y)
      for (int x = left + 4; x < left + 28; ++x, ++count) {
        const tw::TColor c = dithered->PixelColor(x, y);
        sum[0] += tw::ColorRed(c), sum[1] += tw::ColorGreen(c), sum[2] += tw::ColorBlue(c);
      }
    // Each channel's mean must stay within 3 of the source value. For the grey patch that is 128 ±
    // 3, where plain mapping gives 102.
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(sum[channel] / count, colours[patch][size_t(channel)], 3.0)
          << "patch " << patch << " channel " << channel;
  }
}

TEST(OutputOptions, QualityOutsideItsRangeIsAUsageError) {
  // The values cover below and above the range, a non-number, an empty value, a negative and a
  // number too large for an int. Every one must give exit status 2. This test writes no x.bmp.
  for (const char* value : {"0", "101", "x", "", "-5", "9999999999999"}) {
    const std::string command =
        Quote(TARNWICK_CLI_PATH) + " --to jpg --quality " + Quote(value) + " x.bmp >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2) << value;
  }
}

}  // namespace

namespace {

// Returns the file's bytes unchanged as a string, for plain substring searches.
std::string Text(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(OutputOptions, EveryOptionIsInTheHelpTheManPageAndTheCompletion) {
  const std::string help = tw::test::RunShell(Quote(TARNWICK_CLI_PATH) + " --help").out;
  // TARNWICK_SOURCE_DIR is joined to the path by literal concatenation, so it must expand to a
  // string literal.
  const std::string man = Text(TARNWICK_SOURCE_DIR "/cli/tarnwick-convert.1");
  const std::string completion = Text(TARNWICK_SOURCE_DIR "/cli/tarnwick-convert.bash-completion");
  for (const std::string option :
       {"--to", "--jobs", "--keep-going", "--recursive", "--quiet", "--verbose", "--max-pixels",
        "--quality", "--auto-orient", "--dither", "--help", "--version"}) {
    std::string roff;
    // In roff, each hyphen is written as "\-", so "--to" is searched for as "\-\-to" in the man
    // page.
    for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(man.find(roff), std::string::npos) << option;
    EXPECT_NE(completion.find(option), std::string::npos) << option;
  }
}

}  // namespace
