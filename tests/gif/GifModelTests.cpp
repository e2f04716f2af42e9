// The document model: colour tables, sizes, ownership and palette resolution.
#include <gtest/gtest.h>

#include "gif/GIFImage.h"
#include "tests/gif/GifBuilder.h"

namespace tw::test {
namespace {

// A document with one frame at the given bounds (screen grown to contain it).
TGIFSubImage& AddFrame(TGIFImage& image, int left, int top, int width, int height) {
  // The reference is taken before the move, because `frame` is empty once the list owns the
  // object, and the object itself does not move with the pointer. Bounds are set only after the
  // frame is in the list, so the screen growth checked in
  // SetFrameBoundsGrowsTheScreenAndReallocates applies to it.
  auto frame = std::make_unique<TGIFSubImage>(&image);
  TGIFSubImage& ref = *frame;
  image.Frames.AddItem(std::move(frame));
  ref.SetFrameBounds(left, top, width, height);
  return ref;
}

// Passes only when fn throws a GIFException whose text matches exactly. Returning normally is
// recorded as a failure, and any other exception type escapes to gtest.
void ExpectGIFError(const std::function<void()>& fn, const char* message) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const GIFException& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

// An empty document answers every query here with zero or nullptr instead of throwing.
TEST(GifModel, NewDocumentIsEmpty) {
  TGIFImage image;
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
  EXPECT_EQ(image.Palette(), nullptr);
  EXPECT_EQ(image.RequiredVersion(), 0);
  EXPECT_EQ(image.FirstFrameRaster(), nullptr);
}

TEST(GifModel, BitsForColorsAndReserve) {
  // Pairs of colour count and expected bits: 17 needs 5 because 2^4 = 16 is too few, while both 1
  // and 2 give 1 bit.
  const std::pair<int, int> bits[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {256, 8}};
  for (auto [n, expected] : bits) EXPECT_EQ(BitsForColors(n), expected) << n;
  // Pairs of requested entries and resulting capacity. The capacity is never below the request: 17
  // gives 32, and 200 gives 224.
  const std::pair<int, int> capacities[] = {{1, 16}, {16, 16}, {17, 32}, {200, 224}, {250, 256}};
  for (auto [n, expected] : capacities) {
    TGIFImage image;
    image.LogicalScreen.GlobalColorTable.Reserve(n);
    EXPECT_EQ(image.LogicalScreen.GlobalColorTable.EntryCapacity(), expected) << n;
  }
}

TEST(GifModel, ColorTableOperations) {
  TGIFImage image;
  Warnings warnings;
  image.SetWarningHandler(
      [&](const TPersistent*, int, const std::string& m) { warnings.push_back(m); });
  TGIFColorMap& table = image.LogicalScreen.GlobalColorTable;
  // 0x123456 goes in twice, at indices 2 and 5, so the sorted and unsorted searches can differ.
  for (TColor c : {0x000001u, 0x000002u, 0x123456u, 0x000004u, 0x000005u, 0x123456u})
    table.AddColor(c);
  // Unsorted, the search reports the later duplicate. Once Sorted is set, it reports the first.
  EXPECT_EQ(table.FindColor(0x123456), 5);
  table.Sorted = true;
  EXPECT_EQ(table.FindColor(0x123456), 2);
  EXPECT_EQ(table.FindColor(0xABCDEF), -1);
  // An existing colour gives back its index (3) instead of being appended.
  EXPECT_EQ(table.AddUniqueColor(0x000004), 3);

  // Deleting entry 0 shifts the rest down, leaves 5 entries and clears Sorted. Index 5 is then one
  // past the end.
  table.DeleteColor(0);
  EXPECT_EQ(table.EntryCount, 5);
  EXPECT_FALSE(table.Sorted);
  EXPECT_EQ(table.ColorAt(0), 0x000002u);
  ExpectGIFError([&] { table.DeleteColor(5); }, "Invalid color index");

  EXPECT_TRUE(warnings.empty());
  // Out-of-range reads warn and fall back to entry 0; only an empty table throws.
  EXPECT_EQ(table.ColorAt(7), 0x000002u);  // warns, then entry 0
  EXPECT_EQ(warnings, (Warnings{"Invalid color index"}));
  table.ResetEntries();
  ExpectGIFError([&] { table.ColorAt(0); }, "Color table is empty");
}

TEST(GifModel, FullColorTableRefusesMore) {
  TGIFImage image;
  TGIFColorMap& table = image.LogicalScreen.GlobalColorTable;
  // Indices 0..255 fill all 256 entries. The failed add must leave the count and the last entry
  // untouched.
  for (int i = 0; i < 256; ++i) table.AddColor(static_cast<TColor>(i));
  ExpectGIFError([&] { table.AddColor(0xFFFFFF); }, "Color table overflow");
  EXPECT_EQ(table.EntryCount, 256);
  EXPECT_EQ(table.ColorAt(255), 255u);
}

TEST(GifModel, ScreenSizeAgainstFrames) {
  TGIFImage image;
  // Left 10 plus width 100 makes the screen 110 wide. A width of 99 or a height of 4 would cut the
  // frame, 65536 does not fit the 16-bit size field, and 110 itself is accepted again after
  // growing to 120.
  AddFrame(image, 10, 0, 100, 5);
  EXPECT_EQ(image.Width(), 110);
  ExpectGIFError([&] { image.SetWidth(99); }, "Image width too small for contained frames");
  ExpectGIFError([&] { image.SetHeight(4); }, "Image height too small for contained frames");
  ExpectGIFError([&] { image.SetWidth(65536); }, "Invalid image dimensions");
  image.SetWidth(120);
  image.SetWidth(110);
  EXPECT_EQ(image.Width(), 110);
}

TEST(GifModel, SetFrameBoundsGrowsTheScreenAndReallocates) {
  TGIFImage image;
  Warnings warnings;
  image.SetWarningHandler(
      [&](const TPersistent*, int, const std::string& m) { warnings.push_back(m); });
  TGIFSubImage& frame = AddFrame(image, 0, 0, 4, 2);
  EXPECT_TRUE(warnings.empty()) << "an empty screen grows silently";
  // Widening to 5 x 2 reallocates 10 zeroed pixels, so the 7 written at index 3 is lost. The
  // screen grows to 5 with two warnings.
  frame.Pixels[3] = 7;
  frame.SetFrameBounds(0, 0, 5, 2);
  EXPECT_EQ(frame.Pixels, Pixels(10, 0));
  EXPECT_EQ(warnings, (Warnings{"Image width too small for contained frames",
                                "Image exceeds Logical Screen size"}));
  EXPECT_EQ(image.Width(), 5);
  // x = 5 is one past the 5-pixel row, and row 2 is one past the 2-pixel height.
  ExpectGIFError([&] { frame.PixelAt(5, 0); }, "Invalid pixel coordinates");
  ExpectGIFError([&] { frame.RowAt(2); }, "Invalid pixel coordinates");
  // A zero width leaves nothing to allocate.
  frame.SetFrameBounds(0, 0, 0, 2);
  ExpectGIFError([&] { frame.EnsurePixels(); }, "Image is empty");
}

TEST(GifModel, OverlargeFrameFailsBeforeAllocating) {
  TGIFImage image;
  auto frame = std::make_unique<TGIFSubImage>(&image);
  frame->Descriptor.Width = 65535;
  frame->Descriptor.Height = 65535;
  // 65535 x 65535 is about 4.3 billion pixels; the size check throws before any storage exists.
  ExpectGIFError([&] { frame->AllocatePixels(); }, "Invalid image dimensions");
  EXPECT_TRUE(frame->Pixels.empty());
}

TEST(GifModel, DeletingThroughTheListsKeepsTheFrameInStep) {
  TGIFImage image;
  AddFrame(image, 0, 0, 1, 1);
  TGIFSubImage& second = AddFrame(image, 0, 0, 1, 1);
  auto gce = std::make_unique<TGIFGraphicControlExtension>(second);
  TGIFGraphicControlExtension* control = gce.get();
  second.ExtensionList.AddItem(std::move(gce));
  EXPECT_EQ(second.ControlExtension(), control);
  control->SetTransparentFlag(true);
  EXPECT_TRUE(second.HasTransparency());
  second.ExtensionList.AddItem(std::make_unique<TGIFCommentExtension>(second));

  // The control extension deleted: the frame is neither transparent nor controlled.
  second.ExtensionList.DeleteItem(0);
  EXPECT_EQ(second.ExtensionList.ItemCount(), 1);
  EXPECT_FALSE(second.HasTransparency());
  EXPECT_EQ(second.ControlExtension(), nullptr);

  // Of two control extensions, the one left after deleting the first takes over.
  for (int i = 0; i < 2; ++i)
    second.ExtensionList.AddItem(std::make_unique<TGIFGraphicControlExtension>(second));
  // The two new control extensions sit at indices 1 and 2, after the comment. Deleting index 1
  // moves the other into index 1.
  second.ExtensionList.DeleteItem(1);
  EXPECT_EQ(second.ControlExtension(), second.ExtensionList[1]);

  image.Frames.DeleteItem(1);
  EXPECT_EQ(image.FrameCount(), 1);
}

TEST(GifModel, TransparentIndexBeyondTableWarnsAndStoresZero) {
  TGIFImage image;
  Warnings warnings;
  image.SetWarningHandler(
      [&](const TPersistent*, int, const std::string& m) { warnings.push_back(m); });
  TGIFSubImage& frame = AddFrame(image, 0, 0, 1, 1);
  for (int i = 0; i < 4; ++i) frame.LocalColorTable.AddColor(static_cast<TColor>(i));
  TGIFGraphicControlExtension gce(frame);
  // The local table has 4 entries, so 3 is the last valid index and 4 is rejected.
  gce.SetTransparentIndex(3);
  EXPECT_EQ(gce.TransparentIndex(), 3);
  gce.SetTransparentIndex(4);
  EXPECT_EQ(gce.TransparentIndex(), 0);
  EXPECT_EQ(warnings, (Warnings{"Invalid color index"}));
}

TEST(GifModel, PaletteResolution) {
  TGIFImage image;
  TGIFSubImage& first = AddFrame(image, 0, 0, 1, 1);
  TGIFSubImage& second = AddFrame(image, 0, 0, 1, 1);
  // Neither a global table nor any local one exists yet, so resolution fails.
  ExpectGIFError([&] { second.FramePalette(); }, "No global or local color table defined");

  for (int i = 0; i < 4; ++i) first.LocalColorTable.AddColor(static_cast<TColor>(i * 0x10));
  // With no global table and none of its own, the second frame resolves to frame 0's local table.
  const PaletteRef palette = second.FramePalette();
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette->size(), 4u);
  // Entry 3 was added as 3 * 0x10 = 0x30, which lands in the first component.
  EXPECT_EQ((*palette)[3], (TPaletteEntry{0x30, 0, 0, 4}));
  EXPECT_EQ(image.ImagePalette(), first.FramePalette());

  image.LogicalScreen.GlobalColorTable.AddColor(0xFFFFFF);
  EXPECT_EQ(second.FramePalette()->size(), 1u) << "the global table comes before frame 0's";
}

TEST(GifModel, AssignCopiesAnotherDocument) {
  GifBuilder gif;
  gif.Screen(4, 1, 4).Gce(0x01, 7, 2).Frame(0, 0, 4, 1).Lzw(2, FourPixelData()).Trailer();
  TGIFImage source;
  LoadGif(source, gif.bytes);
  TGIFImage copy;
  // Pixels, the global table, and the control extension with its delay and transparency are all
  // carried over.
  copy.Assign(&source);
  ASSERT_EQ(copy.FrameCount(), 1);
  EXPECT_EQ(copy.Frame(0)->Pixels, source.Frame(0)->Pixels);
  EXPECT_EQ(copy.LogicalScreen.GlobalColorTable.EntryCount, 4);
  ASSERT_NE(copy.Frame(0)->ControlExtension(), nullptr);
  EXPECT_EQ(copy.Frame(0)->ControlExtension()->DelayTime(), 7);
  EXPECT_TRUE(copy.Frame(0)->HasTransparency());
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
}

}  // namespace
}  // namespace tw::test
