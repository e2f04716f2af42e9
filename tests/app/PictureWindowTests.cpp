// The preview and viewer windows: sizes and places, loads that fail, GIFs that
// animate, and switching or closing while they do.
#include <QFile>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "AppFixture.h"
#include "app/PictureControl.h"
#include "app/PreviewForm.h"
#include "app/Slikca.h"
#include "conversion/Convert.h"
#include "gif/GIFImage.h"
#include "raster/Bitmap.h"
#include "raster/Errors.h"
#include "raster/Jpeg.h"
#include "raster/Stream.h"

namespace tw::test {
namespace {

const QString kHorse = QStringLiteral(TARNWICK_CORPUS_DIR "/gif/wuffs/muybridge.gif");
const QString kRedBlue = QStringLiteral(TARNWICK_CORPUS_DIR "/gif/wuffs/animated-red-blue.gif");

// Converts the path to the local 8-bit file name encoding for the raster classes, which take
// std::string paths.
std::string Native(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Calls record with every event the watched object receives.
class TEventRecorder : public QObject {
 public:
  TEventRecorder(QObject& watched, std::function<void(QEvent*)> record)
      : record_(std::move(record)) {
    // Events reach the filter only from this point on, so a recorder sees nothing sent before it
    // is built.
    watched.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    record_(event);
    // Returning false passes every event on, so recording never changes how the watched widget
    // behaves.
    return false;
  }

 private:
  std::function<void(QEvent*)> record_;
};

class PictureWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Runs after the base fixture's SetUp, so codecs are set up in each test's own environment.
    InitCodecs(32);
  }

  // A white 1-bit BMP of the given size.
  QString Bmp(int width, int height) const {
    // The file name holds only the size, so two calls with the same size write the same file.
    const QString path = InHome(QStringLiteral("%1x%2.bmp").arg(width).arg(height));
    TBitmap bitmap;
    bitmap.SetPixelFormat(TRasterFormat::rf1Bit);
    bitmap.SetSize(width, height);
    bitmap.SaveToFile(Native(path));
    return path;
  }

  // A JPEG whose header reads but whose decoding fails: it claims 65500 x 65500.
  QString HugeJpeg() const {
    TBitmap small;
    small.SetPixelFormat(TRasterFormat::rf24Bit);
    small.SetSize(8, 8);
    TJPEGImage jpeg;
    jpeg.Assign(&small);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    QByteArray bytes(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
    // Finds the SOF0 marker. It must come after offset 0, because the start-of-image marker takes
    // the first two bytes.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(sof, 0);
    // Offsets 5 and 7 from the marker are the two-byte height and width fields, which follow the
    // marker, the length and the precision byte. Both are overwritten so only the header claims
    // the huge size.
    for (int k : {5, 7}) bytes[sof + k] = char(0xFF), bytes[sof + k + 1] = char(0xDC);
    WriteFile(QStringLiteral("huge.jpg"), bytes);
    return InHome(QStringLiteral("huge.jpg"));
  }

  // A JPEG of the given size, mid grey.
  QString Jpeg(int width, int height) const {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TRasterFormat::rf24Bit);
    bitmap.SetSize(width, height);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    const QString path = InHome(QStringLiteral("%1x%2.jpg").arg(width).arg(height));
    jpeg.SaveToFile(Native(path));
    return path;
  }

  // A JPEG without quantisation tables: its header reads, its decoding fails at
  // any scale.
  QString JpegWithoutTables() const {
    QFile source(Jpeg(16, 16));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // Removes each DQT segment until none is left. Its big-endian length counts itself but not the
    // two marker bytes, hence the 2 added.
    for (qsizetype at; (at = bytes.indexOf(QByteArray("\xFF\xDB", 2))) >= 0;)
      bytes.remove(at, 2 + ((uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3])));
    WriteFile(QStringLiteral("notables.jpg"), bytes);
    return InHome(QStringLiteral("notables.jpg"));
  }

  // One 1 x 1 frame and no colour table anywhere: it reads, but cannot be drawn.
  QString GifWithoutColours() const {
    WriteFile(QStringLiteral("nocolours.gif"),
              QByteArray::fromHex("474946383961010001000000002C00000000010001000002024401003B"));
    return InHome(QStringLiteral("nocolours.gif"));
  }
};

const TGIFImage* GifOf(const TPictureControl& control) {
  // Gives null when the control holds no picture or a picture that is not a GIF.
  return dynamic_cast<const TGIFImage*>(control.Picture());
}

// Waits until the control has shown `wanted` different pictures.
bool ShowsFrames(QWidget& control, int wanted) {
  // Frames are told apart by their raw pixel bytes, so a frame repeated later counts only once.
  std::set<QByteArray> seen;
  // Gives false if fewer than `wanted` different images turn up within 10 seconds.
  return QTest::qWaitFor(
      [&] {
        const QImage shot = control.grab().toImage();
        seen.emplace(reinterpret_cast<const char*>(shot.constBits()), shot.sizeInBytes());
        return int(seen.size()) >= wanted;
      },
      10000);
}

TEST_F(PictureWindowTest, PreviewShowsAQuarterWithHalvesToEven) {
  struct Case {
    QSize picture, shown;
  };
  // Each shown side is a quarter, rounded half to even. 10 x 14 gives 2.5 x 3.5, which becomes 2 x
  // 4. 3 x 3 gives 0.75, which becomes 1. 1 x 1 gives 0.25, which becomes 0.
  const Case cases[] = {
      {{640, 480}, {160, 120}}, {{10, 14}, {2, 4}}, {{3, 3}, {1, 1}}, {{1, 1}, {0, 0}}};
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  for (const Case& c : cases) {
    preview.LoadPicture(Bmp(c.picture.width(), c.picture.height()));
    WaitForPicture(preview.Picture());
    EXPECT_EQ(preview.PictureSize(), c.picture);
    EXPECT_EQ(preview.Picture().geometry(), QRect(QPoint(0, 0), c.shown));
    // A picture shown at 0 x 0 leaves the caption bar on a strip of one pixel.
    EXPECT_EQ(preview.size(), c.shown.isEmpty() ? QSize(120, 1) : c.shown);
    EXPECT_TRUE(preview.isVisible());
  }
}

// A quarter that runs off the screen is scaled down to fit, aspect kept, and the
// window moved onto the screen.
TEST_F(PictureWindowTest, PreviewFitsTheScreen) {
  struct Case {
    QSize natural, limit, shown;
  };
  // With a 1280 x 700 limit, the quarter 1368 x 912 is scaled by 700/912, giving 1050 x 700. 8000
  // x 1000 has the quarter 2000 x 250, which is scaled by 1280/2000 to 1280 x 160.
  const Case cases[] = {
      {{5472, 3648}, {1920, 1040}, {1368, 912}},  // the quarter fits
      {{5472, 3648}, {1280, 700}, {1050, 700}},   // limited by the height
      {{8000, 1000}, {1280, 700}, {1280, 160}},   // by the width
      {{1, 1}, {10, 10}, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewShownSize(c.natural, c.limit), c.shown);
  const QRect area(0, 0, 1280, 720);
  EXPECT_EQ(KeepOnScreen(QRect(567, 155, 400, 300), area), QPoint(567, 155));
  // 567 + 1050 runs past 1280, so x becomes 1280 - 1050 = 230. 155 + 700 runs past 720, so y
  // becomes 720 - 700 = 20.
  EXPECT_EQ(KeepOnScreen(QRect(567, 155, 1050, 700), area), QPoint(230, 20));
  // A negative x is clamped to the area's left edge at 0. The bottom edge 800 runs past 720, so y
  // becomes 620.
  EXPECT_EQ(KeepOnScreen(QRect(-50, 700, 100, 100), area), QPoint(0, 620));

  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  const QRect screen = preview.screen()->availableGeometry();
  // Six and five times the screen give a quarter of 1.5 and 1.25 screens, so both sides must
  // shrink.
  const QSize natural(screen.width() * 6, screen.height() * 5);
  preview.LoadPicture(Bmp(natural.width(), natural.height()));
  WaitForPicture(preview.Picture());
  EXPECT_EQ(preview.PictureSize(), natural);
  EXPECT_LE(preview.size().width(), screen.width());
  EXPECT_LE(preview.size().height(), screen.height());
  EXPECT_NEAR(double(preview.size().width()) / preview.size().height(),
              double(natural.width()) / natural.height(), 0.01);
  // Checks the frame geometry, decorations included, not just the client size.
  EXPECT_TRUE(screen.contains(preview.frameGeometry())) << preview.frameGeometry().x();
}

// Two clicks in quick succession: the picture of the first is never shown, not
// even for a moment, whichever decode ends first.
TEST_F(PictureWindowTest, AStalePreviewIsNeverShown) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  const QString large = Bmp(3000, 2000), small = Bmp(64, 48);
  QList<QSize> sizes;
  TEventRecorder resizes(preview, [&](QEvent* event) {
    if (event->type() == QEvent::Resize) sizes.append(static_cast<QResizeEvent*>(event)->size());
  });
  // The small load follows at once, before the 3000 x 2000 decode can finish.
  for (const QString& path : {large, small}) preview.LoadPicture(path);
  WaitForPicture(preview.Picture());
  // Gives a late decode of the large picture time to show up, if it were going to.
  QTest::qWait(100);
  EXPECT_EQ(preview.PictureSize(), QSize(64, 48));
  // A single resize to a quarter of 64 x 48. Any 750 x 500 entry would mean the stale picture
  // reached the window.
  EXPECT_EQ(sizes, QList<QSize>{QSize(16, 12)});
}

TEST_F(PictureWindowTest, PreviewTurnedOffAndOnBeforeAnyFileKeepsItsCaptionBar) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  form->PreviewItem().trigger();
  EXPECT_FALSE(preview.isVisible());
  form->PreviewItem().trigger();
  EXPECT_TRUE(form->PreviewItem().isChecked());
  // A window of 0 x 0 would be visible to Qt but never shown on the screen.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_EQ(preview.Picture().size(), QSize(0, 0));
  EXPECT_EQ(preview.size(), QSize(120, 1));
}

// A minimise button drawn by the window manager takes the program down with the
// preview, and the menu item brings back a preview that was minimised alone.
TEST_F(PictureWindowTest, PreviewBelongsToTheMainWindowAndReturnsFromMinimised) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  ASSERT_NE(preview.windowHandle(), nullptr);
  // The preview's native window is transient for the main window's.
  EXPECT_EQ(preview.windowHandle()->transientParent(), form->windowHandle());
  preview.setWindowState(Qt::WindowMinimized);
  // Off and on again must restore a preview that was minimised on its own.
  form->PreviewItem().trigger();
  form->PreviewItem().trigger();
  EXPECT_TRUE(preview.isVisible());
  EXPECT_FALSE(preview.windowState() & Qt::WindowMinimized);
}

TEST_F(PictureWindowTest, PreviewDecodesJpegsOnlyAsLargeAsItShowsThem) {
  struct Case {
    QSize natural, area;
    TJPEGScale scale;
  };
  const Case cases[] = {
      {{5472, 3648}, {1368, 912}, TJPEGScale::jsQuarter},
      {{6, 6}, {2, 2}, TJPEGScale::jsQuarter},  // an eighth is 1 x 1
      {{5, 5}, {1, 1}, TJPEGScale::jsEighth},
      {{640, 480}, {0, 0}, TJPEGScale::jsEighth},
      {{640, 480}, {320, 240}, TJPEGScale::jsHalf},
      {{640, 480}, {321, 240}, TJPEGScale::jsFullSize},
  };
  // Picks the smallest decode scale whose result covers the area. For 640 x 480, a half of 320 x
  // 240 covers exactly, but one more pixel of width needs full size. For 6 x 6 in 2 x 2, the
  // eighth is too small, so a quarter is chosen.
  for (const Case& c : cases)
    EXPECT_EQ(JpegScaleCovering(c.natural, c.area), c.scale)
        << c.natural.width() << "x" << c.natural.height() << " in " << c.area.width();

  // The preview holds the quarter, the viewer the whole picture.
  auto form = OpenWindow();
  const QString photo = Jpeg(1000, 600);
  form->PreviewWindow().LoadPicture(photo);
  WaitForPicture(form->PreviewWindow().Picture());
  form->Viewer().Preview(photo);
  WaitForPicture(form->Viewer().Picture());
  const auto decoded = [](TPictureControl& control) {
    // Picture() gives a const pointer, so the cast is needed to read the decoded bitmap. A control
    // that holds no JPEG gives an empty size.
    auto* jpeg = dynamic_cast<TJPEGImage*>(const_cast<TGraphic*>(control.Picture()));
    return jpeg ? QSize(jpeg->Bitmap().Width(), jpeg->Bitmap().Height()) : QSize();
  };
  // A quarter of 1000 x 600. The natural size on the next line stays the file's full size.
  EXPECT_EQ(decoded(form->PreviewWindow().Picture()), QSize(250, 150));
  EXPECT_EQ(form->PreviewWindow().PictureSize(), QSize(1000, 600));
  EXPECT_EQ(form->PreviewWindow().size(), QSize(250, 150));
  EXPECT_EQ(decoded(form->Viewer().Picture()), QSize(1000, 600));
  EXPECT_EQ(form->Viewer().Picture().size(), QSize(1000, 600));
}

TEST_F(PictureWindowTest, FailedLoadsRaiseAndKeepThePicture) {
  struct Case {
    const char* name;
    QString path;
    std::string message;
  };
  const QString missing = InHome(QStringLiteral("missing.bmp"));
  const Case cases[] = {
      {"no file", QString(), "Unknown picture file extension (.)"},
      {"unknown extension", InHome(QStringLiteral("notes.txt")),
       "Unknown picture file extension (.txt)"},
      {"missing", missing, "Cannot open file " + Native(missing)},
      {"JPEG too large to decode", HugeJpeg(),
       "Picture too large: 65500 x 65500 pixels (limit 268 megapixels)"},
      {"GIF without colours", GifWithoutColours(), "No global or local color table defined"},
  };
  // Stretch mode with a 40 x 30 control, so the pixel read at the end lies inside the drawn
  // picture.
  TPictureControl control(TPictureControl::TFit::Stretch);
  control.resize(40, 30);
  control.LoadFromFile(Bmp(64, 48));
  const TGraphic* held = control.Picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Each failing load must throw an Exception with exactly the expected text. A load that
      // returns normally is a failure.
      control.LoadFromFile(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    // Neither the held picture object nor its natural size changes when a load fails.
    EXPECT_EQ(control.Picture(), held);
    EXPECT_EQ(control.NaturalSize(), QSize(64, 48));
  }
  // The first, white BMP is still drawn after all the failures.
  EXPECT_EQ(control.grab().toImage().pixel(20, 15), qRgb(255, 255, 255));
}

TEST_F(PictureWindowTest, WindowsSwallowFailedLoads) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  TSlikca& viewer = form->Viewer();
  const QString good = Bmp(640, 480);
  // The empty path, and two files whose headers read but which fail later, at decoding or drawing.
  const QStringList failing{QString(), JpegWithoutTables(), GifWithoutColours()};

  preview.LoadPicture(good);
  WaitForPicture(preview.Picture());
  const TGraphic* held = preview.Picture().Picture();
  for (const QString& path : failing) {
    preview.LoadPicture(path);
    WaitForPicture(preview.Picture());
    EXPECT_EQ(preview.Picture().Picture(), held) << path.toStdString();
    // Stays at the quarter of the 640 x 480 picture that loaded first.
    EXPECT_EQ(preview.size(), QSize(160, 120));
  }

  // A hidden viewer stays hidden; a shown one keeps its picture, size and place.
  for (const QString& path : failing) {
    viewer.Preview(path);
    WaitForPicture(viewer.Picture());
  }
  // Failed views alone never show a hidden viewer.
  EXPECT_FALSE(viewer.isVisible());
  viewer.Preview(good);
  WaitForPicture(viewer.Picture());
  ASSERT_TRUE(viewer.isVisible());
  const QRect place = viewer.frameGeometry();
  const TGraphic* shown = viewer.Picture().Picture();
  for (const QString& path : failing) {
    viewer.Preview(path);
    WaitForPicture(viewer.Picture());
    EXPECT_EQ(viewer.Picture().Picture(), shown);
    EXPECT_EQ(viewer.frameGeometry(), place);
  }
}

TEST_F(PictureWindowTest, ViewerSizeAndPlaceOnA1024x768Screen) {
  struct Case {
    QSize picture;
    QRect desktop;
    QRect frame;
    bool scrolls;
  };
  const QRect screen(0, 0, 1024, 768);
  const Case cases[] = {
      {{800, 600}, screen, {107, 70, 809, 628}, false},
      {{3000, 2000}, screen, {4, 14, 1015, 740}, true},
      // A desktop smaller than the window: raised to its corner.
      {{3000, 2000}, {0, 0, 1000, 700}, {0, 0, 1015, 740}, true},
  };
  auto form = OpenWindow();
  TSlikca& viewer = form->Viewer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture.width());
    // Feeds the viewer a fixed screen and desktop, so its size and place don't depend on the real
    // screen.
    viewer.SetScreenGeometrySource([&] { return TScreenGeometry{screen.size(), c.desktop}; });
    // The frames follow from centring on the 1024 x 768 screen, rounding down. For 809 x 628,
    // (1024 - 809) / 2 = 107 and (768 - 628) / 2 = 70. For 1015 x 740 the result is 4, 14.
    viewer.Preview(Bmp(c.picture.width(), c.picture.height()));
    WaitForPicture(viewer.Picture());
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.frameGeometry(), c.frame);
    EXPECT_EQ(viewer.Picture().size(), c.picture);
    QScrollArea& scroller = viewer.Scroller();
    // Scroll bars appear or go away after layout, so the check polls until both match.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return scroller.horizontalScrollBar()->isVisible() == c.scrolls &&
             scroller.verticalScrollBar()->isVisible() == c.scrolls;
    }));
  }
  // A click on the picture hides the viewer; the next view shows it again.
  QTest::mouseClick(&viewer.Picture(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(viewer.isVisible());
  viewer.Preview(Bmp(800, 600));
  WaitForPicture(viewer.Picture());
  EXPECT_TRUE(viewer.isVisible());
}

TEST_F(PictureWindowTest, ListClicksArrowKeysAndDoubleClickShowTheCurrentFile) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  ASSERT_TRUE(QFile::copy(Bmp(640, 480), pics + QStringLiteral("/a.bmp")));
  ASSERT_TRUE(QFile::copy(kHorse, pics + QStringLiteral("/b.gif")));
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  TPreviewForm& preview = form->PreviewWindow();

  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualItemRect(list.item(0)).center());
  WaitForPicture(preview.Picture());
  EXPECT_EQ(preview.PictureSize(), QSize(640, 480));
  QTest::keyClick(&list, Qt::Key_Down);
  WaitForPicture(preview.Picture());
  // The horse GIF's quarter is 7.5 x 5, rounded half to even to 8 x 5.
  EXPECT_EQ(preview.PictureSize(), QSize(30, 20));
  EXPECT_EQ(preview.size(), QSize(8, 5));

  // A double click starts with a click, as the desktop sends it.
  const QPoint first = list.visualItemRect(list.item(0)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, first);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, first);
  WaitForPicture(form->Viewer().Picture());
  EXPECT_TRUE(form->Viewer().isVisible());
  // The double click opens the file that has the focus, a.bmp, in the viewer at full size.
  EXPECT_EQ(form->Viewer().Picture().NaturalSize(), QSize(640, 480));

  // "Preview images" off and on again sizes the preview to what it holds.
  form->PreviewItem().trigger();
  EXPECT_FALSE(preview.isVisible());
  form->PreviewItem().trigger();
  EXPECT_TRUE(preview.isVisible());
  // 160 x 120 is the quarter of a.bmp, the file that the clicks left in the preview.
  EXPECT_EQ(preview.size(), QSize(160, 120));
}

TEST_F(PictureWindowTest, GifsAnimateInBothWindowsAndStopWhenHidden) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  TSlikca& viewer = form->Viewer();
  preview.LoadPicture(kHorse);
  WaitForPicture(preview.Picture());
  viewer.Preview(kHorse);
  WaitForPicture(viewer.Picture());
  for (TPictureControl* control : {&preview.Picture(), &viewer.Picture()}) {
    EXPECT_TRUE(ShowsFrames(*control, 3));
    ASSERT_NE(GifOf(*control), nullptr);
    // Each animating control has exactly one painter running on its GIF.
    EXPECT_EQ(GifOf(*control)->PainterCount(), 1);
  }
  viewer.hide();
  // Hiding stops the painter and drops the GIF's raster cache.
  EXPECT_EQ(GifOf(viewer.Picture())->PainterCount(), 0);
  EXPECT_FALSE(GifOf(viewer.Picture())->RasterCache());
  viewer.show();
  // Showing the viewer again starts a new animation without reloading.
  EXPECT_TRUE(ShowsFrames(viewer.Picture(), 3));
}

TEST_F(PictureWindowTest, SwitchingWhileAGifAnimatesStopsItsPainter) {
  auto form = OpenWindow();
  TPreviewForm& preview = form->PreviewWindow();
  const QString still = Bmp(64, 48);
  for (int round = 0; round < 5; ++round)
    for (const QString& path : {kHorse, kRedBlue, still, kHorse}) {
      // A document replaced while its painter runs stops it as it goes.
      preview.LoadPicture(path);
      // The grab forces a paint, which can start a painter on whatever document the control holds.
      preview.Picture().grab();
      // Lets pending load results and animation events run before the painter count is read.
      QCoreApplication::processEvents();
      if (const TGIFImage* gif = GifOf(preview.Picture())) {
        EXPECT_LE(gif->PainterCount(), 1);
      }
    }
  // The last path of the last round is the horse GIF, so the wait ends with it loaded.
  WaitForPicture(preview.Picture());
  EXPECT_TRUE(ShowsFrames(preview.Picture(), 3));
  ASSERT_NE(GifOf(preview.Picture()), nullptr);
  EXPECT_EQ(GifOf(preview.Picture())->PainterCount(), 1);
  preview.LoadPicture(still);
  WaitForPicture(preview.Picture());
  // After a still picture replaces the GIF, the control holds no GIF at all.
  EXPECT_EQ(GifOf(preview.Picture()), nullptr);
  EXPECT_EQ(preview.PictureSize(), QSize(64, 48));
}

TEST_F(PictureWindowTest, ClosingWhileGifsAnimateStopsEveryPainter) {
  auto form = OpenWindow();
  form->PreviewWindow().LoadPicture(kHorse);
  WaitForPicture(form->PreviewWindow().Picture());
  form->Viewer().Preview(kHorse);
  WaitForPicture(form->Viewer().Picture());
  // The pointers are taken before closing, so the counts can be read after close without a lookup
  // through the controls.
  const TGIFImage* previewGif = GifOf(form->PreviewWindow().Picture());
  const TGIFImage* viewerGif = GifOf(form->Viewer().Picture());
  EXPECT_TRUE(ShowsFrames(form->PreviewWindow().Picture(), 2));
  EXPECT_TRUE(ShowsFrames(form->Viewer().Picture(), 2));
  EXPECT_EQ(previewGif->PainterCount(), 1);
  EXPECT_EQ(viewerGif->PainterCount(), 1);

  form->close();
  // Closing the main window alone stops both painters, before the form is destroyed.
  EXPECT_EQ(previewGif->PainterCount(), 0);
  EXPECT_EQ(viewerGif->PainterCount(), 0);
  form.reset();
}

}  // namespace
}  // namespace tw::test
