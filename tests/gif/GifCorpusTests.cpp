// The third-party corpus: accepted files decode frame 0 to its reference,
// rejected ones fail cleanly or load with warnings, optional ones do either.
#include <gtest/gtest.h>

#include <cstring>

#include "gif/GIFImage.h"
#include "raster/Stream.h"
#include "tests/support/Corpus.h"

namespace tw::test {
namespace {

// The first frame that holds an image; the reference is its own pixels through
// its own colour table, not composed on the screen.
const TGIFSubImage* FirstImage(const TGIFImage& image) {
  for (int i = 0; i < image.FrameCount(); ++i)
    if (!image.Frame(i)->IsEmptyFrame()) return image.Frame(i);
  return nullptr;
}

// Number of pixels differing from the reference (all of them on a size mismatch).
int64_t CompareWithReference(const TGIFSubImage& frame, const RefImage& ref) {
  if (frame.FrameWidth() != ref.width || frame.FrameHeight() != ref.height)
    return int64_t(ref.width) * ref.height + 1;
  const TGIFColorMap& table = frame.EffectiveColorTable();
  int64_t differing = 0;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t index = frame.Pixels[size_t(y) * ref.width + x];
      const TGIFColor c = index < table.EntryCount ? table.Entries[index] : TGIFColor{};
      const uint8_t* want = ref.At(x, y);
      if (c.Red != want[0] || c.Green != want[1] || c.Blue != want[2]) ++differing;
    }
  }
  return differing;
}

// Files whose manifest verdict this reader does not share, by decided behaviour:
// the outcome it gives instead (an error message, or nullptr for a lenient load).
struct Deviation {
  const char* file;
  const char* error;
  const char* why;
};
const Deviation kDeviations[] = {
    {"ancell-gif-test-suite/image-zero-height.gif", "Premature end of data",
     "announces a local colour table the file does not hold"},
    {"ancell-gif-test-suite/image-zero-size.gif", "Premature end of data",
     "announces a local colour table the file does not hold"},
    {"ancell-gif-test-suite/unknown-extension.gif", "Unknown extension type",
     "extension labels other than 0x01, 0xF9, 0xFE, 0xFF fail the load"},
    {"ancell-gif-test-suite/invalid-code.gif", nullptr,
     "an undefined code decodes like the next free code"},
    {"ancell-gif-test-suite/invalid-colors.gif", nullptr,
     "indices beyond the colour table are kept as read"},
    {"wuffs/artificial-gif/pixel-data-none.gif", nullptr,
     "pixels the data does not reach keep the fill value"},
    {"wuffs/artificial-gif/pixel-data-not-enough.gif", nullptr,
     "pixels the data does not reach keep the fill value"},
};

const Deviation* FindDeviation(const std::string& name) {
  for (const Deviation& d : kDeviations)
    if (name.size() >= std::strlen(d.file) && name.ends_with(d.file)) return &d;
  return nullptr;
}

TEST(GifCorpus, EveryManifestRow) {
  const std::vector<CorpusRow> rows = LoadManifest("gif");
  ASSERT_FALSE(rows.empty());
  int accepted = 0;
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.name + " (" + row.expect + ")");
    TMemoryStream stream;
    stream.LoadFromFile(row.path);
    TGIFImage image;
    int warnings = 0;
    image.SetWarningHandler([&](const TPersistent*, int, const std::string&) { ++warnings; });
    bool loaded = false;
    std::string error;
    try {
      image.LoadFromStream(stream);
      loaded = true;
    } catch (const GIFException& e) {
      error = e.what();
    }
    if (const Deviation* d = FindDeviation(row.name)) {
      SCOPED_TRACE(d->why);
      EXPECT_EQ(error, d->error ? d->error : "");
      continue;
    }
    if (row.expect == "reject") {
      EXPECT_TRUE(!loaded || warnings > 0 || FirstImage(image) == nullptr)
          << "a rejected file loaded cleanly";
      continue;
    }
    if (row.expect == "accept") {
      EXPECT_TRUE(loaded) << error;
    }
    if (!loaded || row.ref.empty()) continue;
    RefImage ref;
    ASSERT_TRUE(ref.Load(row.ref));
    const TGIFSubImage* frame = FirstImage(image);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(CompareWithReference(*frame, ref), 0);
    if (row.expect == "accept") ++accepted;
  }
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace tw::test
