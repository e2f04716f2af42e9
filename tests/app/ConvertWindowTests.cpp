// The Convert command driven through the window, end to end.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <algorithm>

#include "AppFixture.h"
#include "app/Settings.h"
#include "tests/app_core/Latch.h"
#include "tests/conversion/BatchFixture.h"

namespace tw::test {
namespace {

using ConvertWindowTest = AppTest;

// The first length bytes, or an empty array when the file cannot be opened, so a missing output
// fails the comparison rather than the test.
QByteArray FileStart(const QString& path, int length) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
}

TEST_F(ConvertWindowTest, ConvertsTheSelectionIntoConverted) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString corpus = QStringLiteral(TARNWICK_CORPUS_DIR);
  // The mixed-case extension checks that the file still converts; the expected output keeps the
  // name as it is, scan.Bmp.jpg.
  ASSERT_TRUE(QFile::copy(corpus + QStringLiteral("/bmp/bmpsuite/g/rgb24.bmp"),
                          pics + QStringLiteral("/scan.Bmp")));
  ASSERT_TRUE(QFile::copy(corpus + QStringLiteral("/gif/ancell-gif-test-suite/all-reds.gif"),
                          pics + QStringLiteral("/red.gif")));
  // A one-byte file left unselected, so its missing output shows that only selected files are
  // converted.
  WriteFile(QStringLiteral("pics/untouched.gif"), "x");
  // Boxes are answered from the start so an unexpected one cannot hang the test; the last check
  // requires that there were none.
  AnswerMessageBoxes(QMessageBox::Ok);
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  ASSERT_EQ(ItemTexts(list), (QStringList{QStringLiteral("red.gif"), QStringLiteral("scan.Bmp"),
                                          QStringLiteral("untouched.gif")}));

  // JPEG: both selected pictures, the focus on the second.
  list.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  // Select adds row 1 to the selection and makes it current, so rows 0 and 1 are both selected.
  list.setCurrentRow(1, QItemSelectionModel::Select);
  ConvertAndWait(*form);
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/scan.Bmp.jpg"), 2), QByteArray("\xFF\xD8"));
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/red.gif.jpg"), 2), QByteArray("\xFF\xD8"));
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/untouched.gif.jpg")));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(form->ConvertButton().isEnabled());
  // The converted folder is expected first among the recent entries, both in the menu and under
  // Recent1 in the settings.
  EXPECT_EQ(form->RecentItem(0).text(), pics);
  EXPECT_EQ(
      SettingsReadString(QString::fromUtf8(SettingsKey), QStringLiteral("Recent1"), QString()),
      pics);
  EXPECT_TRUE(ItemTexts(form->DirectoryList()).contains(QStringLiteral("converted")));
  EXPECT_EQ(SelectedRows(list), std::vector<int>{1});

  // GIF: the BMP converts, the GIF is left as it is.
  form->Target().button(1)->click();
  // Row 0 is added back, so both files are selected again for the GIF run.
  list.setCurrentRow(0, QItemSelectionModel::Select);
  ConvertAndWait(*form);
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/scan.Bmp.gif"), 6), QByteArray("GIF87a"));
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/red.gif.gif")));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(boxTexts_.isEmpty()) << boxTexts_.join('|').toStdString();
}

TEST_F(ConvertWindowTest, FailureIsShownOnceAndLeavesTheButtonUsable) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  // JPEG start bytes under a .gif name, so the GIF reader must reject the file by its signature.
  WriteFile(QStringLiteral("pics/fake.gif"), "\xFF\xD8 not a GIF at all");
  AnswerMessageBoxes(QMessageBox::Ok);
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  form->FileList().setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  ConvertAndWait(*form);
  // Exactly one box: the message, a line break, then the full path of the failing file.
  EXPECT_EQ(boxTexts_, QStringList{QStringLiteral("Invalid GIF signature.\n") + pics +
                                   QStringLiteral("/fake.gif")});
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/fake.gif.jpg")));
  EXPECT_TRUE(form->ConvertButton().isEnabled());
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

class BatchWindowTest : public AppTest {
 protected:
  // The window on the folder pics holding names (BMPs of 40 x 30 pixels unless
  // the bytes are given), all of them selected.
  std::unique_ptr<TForm1> OpenOn(const std::vector<std::pair<QString, QByteArray>>& files) {
    pics_ = MakeFolder(QStringLiteral("pics"));
    // Reused for every entry whose bytes are null; a non-null empty array would instead be written
    // as an empty file.
    const std::vector<uint8_t> bmp = SmallBmp(40, 30);
    for (const auto& [name, bytes] : files)
      WriteFile(QStringLiteral("pics/") + name,
                bytes.isNull()
                    ? QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()))
                    : bytes);
    auto form = OpenWindow();
    form->DirectoryList().SetDirectory(pics_);
    form->FileList().SelectAllItems();
    return form;
  }
  QString Output(const QString& name) const { return pics_ + QStringLiteral("/converted/") + name; }

  QString pics_;
};

// While the conversions are held up, a 10 ms timer keeps firing on time, the
// bar shows the files as they finish and Convert stays off until the end.
TEST_F(BatchWindowTest, ASlowBatchKeepsTheWindowAnswering) {
  auto form = OpenOn({{QStringLiteral("a.bmp"), {}}, {QStringLiteral("b.bmp"), {}}});
  // The conversion of b.bmp is expected to wait at the gate until Open, keeping the batch running.
  Latch gate;
  form->SetItemConverter(
      [&](const BatchItem& item, TargetFormat target, const ItemWarningSink& warn) {
        if (item.name == "b.bmp") gate.Arrive();
        return ConvertItem(item, target, warn);
      });
  QTest::mouseClick(&form->ConvertButton(), Qt::LeftButton);
  // Checked right after the click without processing events, so the batch must already count as
  // running.
  ASSERT_TRUE(form->BatchRunning());
  EXPECT_FALSE(form->ConvertButton().isEnabled());

  QElapsedTimer clock;
  clock.start();
  // latest is the time of the previous tick and worst the widest gap between two ticks; a stalled
  // event loop shows as a long gap.
  qint64 latest = 0, worst = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, clock.elapsed() - latest);
    latest = clock.elapsed();
  });
  tick.start(10);
  QTest::qWait(300);
  // An event loop stalled for 150 ms or more during the wait fails here.
  EXPECT_LT(worst, 150);
  EXPECT_TRUE(form->BatchRunning());
  EXPECT_TRUE(form->Progress().isVisible());
  EXPECT_EQ(form->Progress().maximum(), 2);
  // Value 1 of maximum 2 means a.bmp has finished while b.bmp is still held.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Progress().value() == 1; }));

  gate.Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->BatchRunning(); }, 20000));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(form->ConvertButton().isEnabled());
  EXPECT_TRUE(QFile::exists(Output(QStringLiteral("a.bmp.jpg"))));
  EXPECT_TRUE(QFile::exists(Output(QStringLiteral("b.bmp.jpg"))));
}

// b fails after c, which fails first: the box shows b's message and names b; a,
// finished before, keeps its output; the bar is gone.
TEST_F(BatchWindowTest, TheEarliestFailingFileIsShown) {
  auto form = OpenOn({{QStringLiteral("a.bmp"), {}},
                      {QStringLiteral("b.bmp"), "BM damaged"},
                      {QStringLiteral("c.gif"), "not a GIF"},
                      {QStringLiteral("d.bmp"), {}}});
  // b is held until c has failed, so c fails first in time and the box must still choose b by list
  // order.
  Latch cFailed;
  form->SetItemConverter(
      [&](const BatchItem& item, TargetFormat target, const ItemWarningSink& warn) {
        if (item.name == "b.bmp") cFailed.Arrive();
        try {
          return ConvertItem(item, target, warn);
        } catch (...) {
          // Any failure of c opens the latch before it is rethrown unchanged to the batch.
          if (item.name == "c.gif") cFailed.Open();
          throw;
        }
      });
  AnswerMessageBoxes(QMessageBox::Ok);
  ConvertAndWait(*form);
  EXPECT_EQ(boxTexts_,
            QStringList{QStringLiteral("Stream read error.\n") + pics_ + QStringLiteral("/b.bmp")});
  EXPECT_TRUE(QFile::exists(Output(QStringLiteral("a.bmp.jpg"))));
  // d, listed after the failing files, is expected to get no output.
  EXPECT_FALSE(QFile::exists(Output(QStringLiteral("d.bmp.jpg"))));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(form->ConvertButton().isEnabled());
}

// Closing the window while files convert: nothing new starts, the running file
// finishes whole, no temporary file stays and an older output is untouched.
TEST_F(BatchWindowTest, ClosingDuringABatchLeavesNoPartialOutput) {
  auto form = OpenOn({{QStringLiteral("a.bmp"), {}},
                      {QStringLiteral("b.bmp"), {}},
                      {QStringLiteral("c.bmp"), {}},
                      {QStringLiteral("d.bmp"), {}}});
  // An older output for d is placed beforehand, to check that an interrupted batch leaves it
  // alone.
  MakeFolder(QStringLiteral("pics/converted"));
  WriteFile(QStringLiteral("pics/converted/d.bmp.jpg"), "older");
  Latch gate;
  form->SetItemConverter(
      [&](const BatchItem& item, TargetFormat target, const ItemWarningSink& warn) {
        // Every file waits at the gate, so the count of arrivals is the count of started files.
        gate.Arrive();
        return ConvertItem(item, target, warn);
      });
  AnswerMessageBoxes(QMessageBox::Ok);
  QTest::mouseClick(&form->ConvertButton(), Qt::LeftButton);
  // Closes only once a file is inside the converter, so one is running at the close.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() >= 1; }));
  form->close();
  // Opened after the close, so the held files finish while the window shuts down.
  gate.Open();
  // Destroying the form is expected to wait for the running work, so the outputs can be counted
  // right after.
  form.reset();
  const int started = gate.Arrived();

  QStringList outputs = QDir(pics_ + QStringLiteral("/converted"))
                            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  // One output per started file plus the older d.bmp.jpg; any other entry, hidden or system files
  // included, is a leftover.
  EXPECT_EQ(outputs.size(), started + 1) << outputs.join(' ').toStdString();
  EXPECT_LT(started, 4);
  EXPECT_TRUE(outputs.contains(QStringLiteral("a.bmp.jpg")));
  for (const QString& name : outputs) {
    QFile file(Output(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // JPEG outputs must hold both the start and the end-of-image markers, so a truncated file
    // fails.
    if (name == QStringLiteral("d.bmp.jpg"))
      EXPECT_EQ(bytes, QByteArray("older"));
    else
      EXPECT_TRUE(bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9")) << name.toStdString();
  }
  EXPECT_TRUE(boxTexts_.isEmpty());
}

}  // namespace
}  // namespace tw::test
