// The Convert command driven through the window, end to end.
#include <QDir>
#include <QFile>
#include <QTest>

#include "AppFixture.h"
#include "app/Settings.h"

namespace tw::test {
namespace {

using ConvertWindowTest = AppTest;

QByteArray FileStart(const QString& path, int length) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
}

TEST_F(ConvertWindowTest, ConvertsTheSelectionIntoConverted) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString corpus = QStringLiteral(TARNWICK_CORPUS_DIR);
  ASSERT_TRUE(QFile::copy(corpus + QStringLiteral("/bmp/bmpsuite/g/rgb24.bmp"),
                          pics + QStringLiteral("/scan.Bmp")));
  ASSERT_TRUE(QFile::copy(corpus + QStringLiteral("/gif/ancell-gif-test-suite/all-reds.gif"),
                          pics + QStringLiteral("/red.gif")));
  WriteFile(QStringLiteral("pics/untouched.gif"), "x");
  AnswerMessageBoxes(QMessageBox::Ok);
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  ASSERT_EQ(ItemTexts(list), (QStringList{QStringLiteral("red.gif"), QStringLiteral("scan.Bmp"),
                                          QStringLiteral("untouched.gif")}));

  // JPEG: both selected pictures, the focus on the second.
  list.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  list.setCurrentRow(1, QItemSelectionModel::Select);
  QTest::mouseClick(&form->ConvertButton(), Qt::LeftButton);
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/scan.Bmp.jpg"), 2), QByteArray("\xFF\xD8"));
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/red.gif.jpg"), 2), QByteArray("\xFF\xD8"));
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/untouched.gif.jpg")));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(form->ConvertButton().isEnabled());
  EXPECT_EQ(form->RecentItem(0).text(), pics);
  EXPECT_EQ(
      SettingsReadString(QString::fromUtf8(SettingsKey), QStringLiteral("Recent1"), QString()),
      pics);
  EXPECT_TRUE(ItemTexts(form->DirectoryList()).contains(QStringLiteral("converted")));
  EXPECT_EQ(SelectedRows(list), std::vector<int>{1});

  // GIF: the BMP converts, the GIF is left as it is.
  form->Target().button(1)->click();
  list.setCurrentRow(0, QItemSelectionModel::Select);
  QTest::mouseClick(&form->ConvertButton(), Qt::LeftButton);
  EXPECT_EQ(FileStart(pics + QStringLiteral("/converted/scan.Bmp.gif"), 6), QByteArray("GIF87a"));
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/red.gif.gif")));
  EXPECT_FALSE(form->Progress().isVisible());
  EXPECT_TRUE(boxTexts_.isEmpty()) << boxTexts_.join('|').toStdString();
}

TEST_F(ConvertWindowTest, FailureIsShownOnceAndLeavesTheButtonUsable) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  WriteFile(QStringLiteral("pics/fake.gif"), "\xFF\xD8 not a GIF at all");
  AnswerMessageBoxes(QMessageBox::Ok);
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  form->FileList().setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  QTest::mouseClick(&form->ConvertButton(), Qt::LeftButton);
  EXPECT_EQ(boxTexts_, QStringList{QStringLiteral("Invalid GIF signature.")});
  EXPECT_FALSE(QFile::exists(pics + QStringLiteral("/converted/fake.gif.jpg")));
  EXPECT_TRUE(form->ConvertButton().isEnabled());
}

}  // namespace
}  // namespace tw::test
