// The main window: first start, recent folders, activation, refresh, Delete and
// Ctrl+A in the file list.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "AppFixture.h"
#include "app/PreviewForm.h"
#include "app/Settings.h"
#include "app/Slikca.h"

namespace tw::test {
namespace {

class WindowTest : public AppTest {
 protected:
  // The window, showing the folder pics with a.gif, b.gif and c.gif.
  std::unique_ptr<TForm1> OpenOnThreePictures() {
    const QString pics = MakeFolder(QStringLiteral("pics"));
    // Each file holds one byte, "x", so the list shows it by its name alone.
    for (const char* name : {"pics/a.gif", "pics/b.gif", "pics/c.gif"})
      WriteFile(QString::fromUtf8(name), "x");
    auto form = OpenWindow();
    form->DirectoryList().SetDirectory(pics);
    return form;
  }
};

const QString kKey = QString::fromUtf8(SettingsKey);

QString StoredRecent(int number) {
  // "-" as the default makes a missing value different from any stored folder.
  return SettingsReadString(kKey, QStringLiteral("Recent%1").arg(number), QStringLiteral("-"));
}

QStringList Captions(TForm1& form) {
  QStringList captions;
  // Reads the captions of all RecentCount recent-folder menu items, in menu order.
  for (int k = 0; k < RecentCount; ++k) captions.append(form.RecentItem(k).text());
  return captions;
}

QByteArray SettingsBytes() {
  QFile file(SettingsFilePath());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(WindowTest, FirstStartWritesVersionAndOpensHome) {
  auto form = OpenWindow();
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("verzija"), QString()), QStringLiteral("1.2"));
  EXPECT_EQ(form->DirectoryList().Directory(), Home());
  EXPECT_EQ(QDir::currentPath(), Home());
  // On first start, each of the RecentCount slots holds the home folder.
  EXPECT_EQ(Captions(*form), QStringList(RecentCount, Home()));
  EXPECT_EQ(form->RefreshItem().text(), QStringLiteral("Refresh list"));
  EXPECT_EQ(form->PreviewWindow().windowTitle(), QStringLiteral("Preview images"));
  EXPECT_EQ(form->Viewer().windowTitle(), QStringLiteral("View image"));
  EXPECT_TRUE(form->PreviewItem().isChecked());
  // The first target button is the checked one.
  EXPECT_EQ(form->Target().checkedId(), 0);
  EXPECT_FALSE(form->Progress().isVisible());
  // The window opens at its design size and may shrink by 89 pixels in height only.
  EXPECT_EQ(form->width(), 462);
  EXPECT_EQ(form->minimumWidth(), 462);
  // Only the height may shrink: the minimum width equals the width.
  EXPECT_EQ(form->height() - form->minimumHeight(), 89);
}

TEST_F(WindowTest, RecentFirstBatchAndAlreadyListed) {
  auto form = OpenWindow();
  const QString photos = QStringLiteral("/data/Photos");
  form->AddFolderToRecent(photos.toStdString());
  EXPECT_EQ(StoredRecent(1), photos);
  // Adding a folder puts it in slot 1. The other slots keep the home folder from first start.
  for (int k = 2; k <= RecentCount; ++k) EXPECT_EQ(StoredRecent(k), Home()) << k;
  EXPECT_EQ(Captions(*form), (QStringList{photos, Home(), Home(), Home(), Home()}));

  // A folder already listed, at any position, changes nothing and writes nothing.
  const QByteArray before = SettingsBytes();
  // Tries the folder in slot 1 and the home folder in slots 2 to 5. The file's bytes must stay the
  // same, so nothing is rewritten.
  for (const QString& listed : {photos, Home()}) {
    form->AddFolderToRecent(listed.toStdString());
    EXPECT_EQ(SettingsBytes(), before) << listed.toStdString();
    EXPECT_EQ(Captions(*form), (QStringList{photos, Home(), Home(), Home(), Home()}));
  }
}

TEST_F(WindowTest, RecentComparesCaseSensitivelyAndDropsTheOldest) {
  auto form = OpenWindow();
  form->AddFolderToRecent("/data/Photos");
  // Differs only in case, so it counts as a new folder and goes on top.
  form->AddFolderToRecent("/data/photos");
  EXPECT_EQ(Captions(*form), (QStringList{QStringLiteral("/data/photos"),
                                          QStringLiteral("/data/Photos"), Home(), Home(), Home()}));
  // Each addition pushes the list down by one. After /f6 the list is f6, f5, f4, f3, /data/photos,
  // and /data/Photos, the oldest, has dropped off the end.
  for (const char* folder : {"/f3", "/f4", "/f5", "/f6"}) form->AddFolderToRecent(folder);
  const QStringList expected{QStringLiteral("/f6"), QStringLiteral("/f5"), QStringLiteral("/f4"),
                             QStringLiteral("/f3"), QStringLiteral("/data/photos")};
  EXPECT_EQ(Captions(*form), expected);
  for (int k = 1; k <= RecentCount; ++k) EXPECT_EQ(StoredRecent(k), expected[k - 1]);
}

// The first activation enters the first recent folder; coming back from another
// window of the program keeps the folder and the selection.
TEST_F(WindowTest, ActivationKeepsTheUsersPlace) {
  const QString first = MakeFolder(QStringLiteral("first"));
  const QString other = MakeFolder(QStringLiteral("other"));
  // Stored before the window opens, so its first activation finds it in slot 1.
  SettingsWriteString(kKey, QStringLiteral("Recent1"), first);
  auto form = OpenWindow();
  EXPECT_EQ(form->DirectoryList().Directory(), first);

  WriteFile(QStringLiteral("other/a.gif"), "x");
  WriteFile(QStringLiteral("other/b.gif"), "x");
  form->DirectoryList().SetDirectory(other);
  ASSERT_EQ(form->DirectoryList().Directory(), other);
  form->FileList().setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  // Moves the focus to the preview and back, so the main window is activated a second time.
  form->PreviewWindow().activateWindow();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QGuiApplication::focusWindow() == form->PreviewWindow().windowHandle(); }));
  form->activateWindow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
  // Leaves time for any handling that follows the activation.
  QTest::qWait(50);
  EXPECT_EQ(form->DirectoryList().Directory(), other);
  EXPECT_EQ(QDir::currentPath(), other);
  EXPECT_EQ(SelectedRows(form->FileList()), std::vector<int>{1});
}

TEST_F(WindowTest, DamagedRecentValueReadsAsDefaultWithoutAnErrorBox) {
  {
    QSettings planted(SettingsFilePath(), QSettings::IniFormat);
    // A byte array where a string belongs. Read directly, it would raise ESettingsError.
    planted.setValue(QStringLiteral("Software/Olvenhale/Tarnwick/Recent1"), QByteArray("x"));
  }
  // Any box would be answered and its text recorded in boxTexts_, which must stay empty.
  AnswerMessageBoxes(QMessageBox::Ok);
  auto form = OpenWindow();
  EXPECT_EQ(form->RecentItem(0).text(), Home());
  EXPECT_EQ(form->DirectoryList().Directory(), Home());
  // The next batch repairs the list instead of failing on the damaged value.
  form->AddFolderToRecent("/data/new");
  // The damaged slot is overwritten, and the next slot keeps the home folder.
  EXPECT_EQ(StoredRecent(1), QStringLiteral("/data/new"));
  EXPECT_EQ(StoredRecent(2), Home());
  EXPECT_TRUE(boxTexts_.isEmpty()) << boxTexts_.join('|').toStdString();
}

TEST_F(WindowTest, FoldersThatCannotBeEnteredAreIgnored) {
  auto form = OpenWindow();
  const QString pics = MakeFolder(QStringLiteral("pics"));
  form->DirectoryList().SetDirectory(pics);
  QSignalSpy changes(&form->DirectoryList(), &TDirectoryListBox::directoryChanged);
  for (const QString& path :
       {QString(), pics, pics + QStringLiteral("/"), InHome("missing"), InHome("pics/../pics")})
    form->DirectoryList().SetDirectory(path);
  // No directoryChanged signal at all, even for other spellings of the folder already shown.
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(form->DirectoryList().Directory(), pics);
  EXPECT_EQ(QDir::currentPath(), pics);
}

TEST_F(WindowTest, FileListShowsMatchingRegularFilesByName) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  for (const char* name :
       {"pics/b.gif", "pics/A.JPG", "pics/c.Bmp", "pics/.hidden.gif", "pics/notes.txt",
        "pics/x.jpeg", "pics/y.JFIF", "pics/z.Jpe", "pics/w.jpg2"})
    WriteFile(QString::fromUtf8(name), "x");
  MakeFolder(QStringLiteral("pics/folder.gif"));
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  // Only regular files with a picture extension, in any case, sorted without regard to case.
  // Dot-files, .txt and .jpg2 are left out.
  EXPECT_EQ(
      ItemTexts(form->FileList()),
      (QStringList{QStringLiteral("A.JPG"), QStringLiteral("b.gif"), QStringLiteral("c.Bmp"),
                   QStringLiteral("x.jpeg"), QStringLiteral("y.JFIF"), QStringLiteral("z.Jpe")}));
  // A folder with a picture-like name appears in the folder list, not the file list.
  EXPECT_TRUE(ItemTexts(form->DirectoryList()).contains(QStringLiteral("folder.gif")));
}

// Four pictures with b, c and d selected and the focus on c.
void SelectBCDWithFocusOnC(TFileListBox& list) {
  list.setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  // Adds row 3 to row 1's selection and moves the focus there.
  list.setCurrentRow(3, QItemSelectionModel::Select);
  list.item(2)->setSelected(true);
  // NoUpdate moves the focus to row 2 and leaves the three selected rows as they are.
  list.selectionModel()->setCurrentIndex(list.model()->index(2, 0), QItemSelectionModel::NoUpdate);
}

TEST_F(WindowTest, OsveziRestoresOneSelectionAtTheFocus) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  for (const char* name : {"pics/a.gif", "pics/b.gif", "pics/c.gif", "pics/d.gif"})
    WriteFile(QString::fromUtf8(name), "x");
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  SelectBCDWithFocusOnC(list);
  QSignalSpy clicks(&list, &TFileListBox::userSelectionChanged);

  WriteFile(QStringLiteral("pics/e.gif"), "x");
  // A new subfolder must show up in the folder list after the refresh.
  MakeFolder(QStringLiteral("pics/converted"));
  form->Osvezi();
  EXPECT_EQ(ItemTexts(list).size(), 5);
  // The refresh keeps a single selection, on the focus row, and drops the other selected rows.
  EXPECT_EQ(SelectedRows(list), std::vector<int>{2});
  EXPECT_EQ(list.currentRow(), 2);
  EXPECT_TRUE(ItemTexts(form->DirectoryList()).contains(QStringLiteral("converted")));

  // The list became shorter than the focus position: nothing is selected.
  for (const char* name : {"pics/b.gif", "pics/c.gif", "pics/d.gif", "pics/e.gif"})
    QFile::remove(InHome(QString::fromUtf8(name)));
  form->Osvezi();
  EXPECT_EQ(ItemTexts(list), QStringList{QStringLiteral("a.gif")});
  // The focus row 2 lies past the single remaining row, so nothing is selected.
  EXPECT_TRUE(SelectedRows(list).empty());
  // Refreshing never counts as the user changing the selection.
  EXPECT_EQ(clicks.count(), 0);
}

struct DeleteCase {
  const char* name;
  bool focusSelected;                  // the focus item (b.gif) is selected
  QMessageBox::StandardButton answer;  // to the question
  bool trashBroken;                    // the trash folder cannot be made
  bool trashed;                        // b.gif ends up in the trash
  QStringList boxTexts;                // the boxes shown, in order
  QStringList listAfter;
  std::vector<int> selectedAfter;
};

// Makes gtest print a case by its name only.
void PrintTo(const DeleteCase& c, std::ostream* os) {
  *os << c.name;
}

class DeleteTest : public AppTest, public ::testing::WithParamInterface<DeleteCase> {};

// The question names the file that has the focus.
const QString kQuestion = QStringLiteral("Are you sure you want to move 'b.gif' to the trash?");

TEST_P(DeleteTest, DeleteKeyTrashesTheCurrentFileAndRefreshes) {
  const DeleteCase& c = GetParam();
  const QString pics = MakeFolder(QStringLiteral("pics"));
  for (const char* name : {"pics/a.gif", "pics/b.gif", "pics/c.gif"})
    WriteFile(QString::fromUtf8(name), "x");
  // Used only in the case where the trash folder cannot be made.
  if (c.trashBroken) WriteFile(QStringLiteral("../data"), "not a folder");
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  list.selectAll();
  // Moves the focus to b.gif without changing the selection. The next line then decides whether
  // b.gif itself is selected.
  list.selectionModel()->setCurrentIndex(list.model()->index(1, 0), QItemSelectionModel::NoUpdate);
  list.item(1)->setSelected(c.focusSelected);
  // Written after the list was read, so it can appear only if Delete refreshes the list.
  WriteFile(QStringLiteral("pics/d.gif"), "x");  // shows only after the refresh

  AnswerMessageBoxes(c.answer);
  // Shift does not matter to Delete.
  QTest::keyClick(&list, Qt::Key_Delete, Qt::ShiftModifier);

  QStringList expectedBoxes;
  for (const QString& text : c.boxTexts)
    expectedBoxes.append(text.contains(QLatin1String("%1")) ? text.arg(DataHome()) : text);
  EXPECT_EQ(boxTexts_, expectedBoxes);
  EXPECT_EQ(QFile::exists(pics + QStringLiteral("/b.gif")), !c.trashed);
  // A trashed file goes to Trash/files under DataHome().
  EXPECT_EQ(QFile::exists(DataHome() + QStringLiteral("/Trash/files/b.gif")), c.trashed);
  EXPECT_EQ(ItemTexts(list), c.listAfter);
  // Each case ends with the single selection on row 1, where the focus was. Even without a
  // question, as in NoCurrentFile, the list is refreshed and shows d.gif.
  EXPECT_EQ(SelectedRows(list), c.selectedAfter);
  // The question is part of the Delete command: the window stays in its folder.
  EXPECT_EQ(form->DirectoryList().Directory(), pics);
}

const QStringList kAll{QStringLiteral("a.gif"), QStringLiteral("b.gif"), QStringLiteral("c.gif"),
                       QStringLiteral("d.gif")};
const QStringList kWithoutB{QStringLiteral("a.gif"), QStringLiteral("c.gif"),
                            QStringLiteral("d.gif")};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTest,
    ::testing::Values(
        DeleteCase{"ToTrash", true, QMessageBox::Yes, false, true, {kQuestion}, kWithoutB, {1}},
        DeleteCase{"Declined", true, QMessageBox::No, false, false, {kQuestion}, kAll, {1}},
        DeleteCase{"NoCurrentFile", false, QMessageBox::Yes, false, false, {}, kAll, {1}},
        DeleteCase{"TrashFails",
                   true,
                   QMessageBox::Yes,
                   true,
                   false,
                   {kQuestion, QStringLiteral("Cannot move 'b.gif' to the trash.\nThe trash folder "
                                              "%1/Trash cannot be made.")},
                   kAll,
                   {1}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WindowTest, TrashFailureTextEndsWithAFullStop) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  WriteFile(QStringLiteral("pics/b.gif"), "x");
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  // A file in a folder that lets nothing out stays where it is.
  if (!MakeReadOnly(pics + QStringLiteral("/b.gif"))) GTEST_SKIP() << "no read-only folder here";
  TFileListBox& list = form->FileList();
  list.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  AnswerMessageBoxes(QMessageBox::Yes);
  QTest::keyClick(&list, Qt::Key_Delete);
  // The question first, then the failure text.
  ASSERT_EQ(boxTexts_.size(), 2);
  const QString failure = boxTexts_[1];
  EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot move 'b.gif' to the trash.\n")))
      << failure.toStdString();
  // Something must stand after the first line, since it is longer than that line plus a single
  // full stop.
  EXPECT_GT(failure.size(), QStringLiteral("Cannot move 'b.gif' to the trash.\n.").size());
  EXPECT_TRUE(failure.endsWith(QLatin1Char('.'))) << failure.toStdString();
  // One full stop at the end, never two.
  EXPECT_FALSE(failure.endsWith(QStringLiteral(".."))) << failure.toStdString();
  EXPECT_TRUE(QFile::exists(pics + QStringLiteral("/b.gif")));
}

TEST_F(WindowTest, RightClickOpensTheMenuOnTheSelectionAsItIs) {
  auto form = OpenOnThreePictures();
  TFileListBox& list = form->FileList();
  // Rows 0 and 2 selected, with the focus left on row 2.
  list.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  list.setCurrentRow(2, QItemSelectionModel::Select);
  QSignalSpy clicks(&list, &TFileListBox::userSelectionChanged);

  // The desktop follows a right press with a context menu request.
  const QPoint onB = list.visualItemRect(list.item(1)).center();
  QTest::mousePress(list.viewport(), Qt::RightButton, {}, onB);
  QContextMenuEvent request(QContextMenuEvent::Mouse, onB, list.viewport()->mapToGlobal(onB));
  // Sent by hand, as the desktop would, between the press and the release.
  QApplication::sendEvent(list.viewport(), &request);
  QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, onB);
  EXPECT_EQ(SelectedRows(list), (std::vector<int>{0, 2}));
  EXPECT_EQ(list.currentRow(), 2);
  // Neither the right press nor the menu counts as the user picking a selection.
  EXPECT_EQ(clicks.count(), 0);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  // The menu holds the one refresh command and nothing else.
  ASSERT_EQ(popup->actions().size(), 1);
  EXPECT_EQ(popup->actions().at(0)->text(), QStringLiteral("Refresh list"));
  popup->close();

  // A left click still picks the item under the pointer.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                    list.visualItemRect(list.item(1)).center());
  // The left click replaces the selection with row 1 and is counted once.
  EXPECT_EQ(SelectedRows(list), std::vector<int>{1});
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(WindowTest, FileNamesInMessageBoxesShowAsText) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  WriteFile(QStringLiteral("pics/<h1>a.gif"), "x");
  WriteFile(QStringLiteral("pics/<h1>b.bmp"), "x");
  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  TFileListBox& list = form->FileList();
  AnswerMessageBoxes(QMessageBox::No);
  list.setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  // Answered No, so only the question box appears, showing the name with its angle brackets as
  // plain text.
  QTest::keyClick(&list, Qt::Key_Delete);
  // A picture that went away after the list was read fails with its name.
  list.setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  // Removed after the list was read, so the conversion hits a file that is no longer there.
  ASSERT_TRUE(QFile::remove(pics + QStringLiteral("/<h1>b.bmp")));
  ConvertAndWait(*form);
  // Both recorded texts contain the literal "<h1>", so the names were not read as markup.
  EXPECT_EQ(
      boxTexts_,
      (QStringList{QStringLiteral("Are you sure you want to move '<h1>a.gif' to the trash?"),
                   QStringLiteral("Cannot open file ") + pics + QStringLiteral("/<h1>b.bmp.\n") +
                       pics + QStringLiteral("/<h1>b.bmp")}));
}

TEST_F(WindowTest, OnlyCtrlASelectsAll) {
  auto form = OpenOnThreePictures();
  TFileListBox& list = form->FileList();
  list.setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  QSignalSpy clicks(&list, &TFileListBox::userSelectionChanged);

  for (const Qt::KeyboardModifiers modifiers :
       {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier}) {
    QTest::keyClick(&list, Qt::Key_A, modifiers);
    EXPECT_EQ(SelectedRows(list), std::vector<int>{1}) << modifiers.toInt();
  }
  // On the press, whenever the keys are let go.
  QTest::keyPress(&list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(SelectedRows(list), (std::vector<int>{0, 1, 2}));
  // Select all keeps the focus on row 1 and is not counted as a user selection.
  EXPECT_EQ(list.currentRow(), 1);
  EXPECT_EQ(clicks.count(), 0);
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// tarnwick FOLDER starts there; tarnwick FILE... starts in the first file's folder
// with those of its files selected, the focus and the preview on the first.
TEST_F(WindowTest, OpensWhatItIsStartedWith) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const QString other = MakeFolder(QStringLiteral("other"));
  for (const char* name : {"pics/a.bmp", "pics/b.gif", "pics/c.bmp", "other/d.bmp"})
    WriteFile(QString::fromUtf8(name), "x");
  struct Case {
    const char* name;
    QStringList paths;
    QString folder;
    std::vector<int> selected;
    int focus;
  };
  // With files, the first path decides the folder, and files in other folders are ignored. c.bmp
  // and a.bmp give rows 2 and 0, and the focus goes to c.bmp. A missing first file is skipped, so
  // b.gif becomes the first file.
  const Case cases[] = {
      {"folder", {other}, other, {}, -1},
      {"files, the focus on the first",
       {pics + QStringLiteral("/c.bmp"), pics + QStringLiteral("/a.bmp"),
        other + QStringLiteral("/d.bmp")},
       pics,
       {0, 2},
       2},
      {"a missing file is passed over",
       {pics + QStringLiteral("/gone.bmp"), pics + QStringLiteral("/b.gif")},
       pics,
       {1},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a new window with the given start arguments.
    auto form = OpenWindow(c.paths);
    EXPECT_EQ(form->DirectoryList().Directory(), c.folder);
    EXPECT_EQ(SelectedRows(form->FileList()), c.selected);
    // A folder start sets no focus to check.
    if (c.focus >= 0) {
      EXPECT_EQ(form->FileList().currentRow(), c.focus);
    }
  }
}

TEST_F(WindowTest, MenusOpenFromTheKeyboard) {
  auto form = OpenWindow();
  QMenuBar* bar = form->menuBar();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int menu;
  };
  // F10 and Alt+F open the first menu, and Alt+H opens the second.
  for (const Case& c : {Case{Qt::Key_F10, Qt::NoModifier, 0}, Case{Qt::Key_F, Qt::AltModifier, 0},
                        Case{Qt::Key_H, Qt::AltModifier, 1}}) {
    SCOPED_TRACE(c.key);
    QTest::keyClick(form.get(), c.key, c.modifiers);
    QMenu* menu = bar->actions().at(c.menu)->menu();
    // A menu opens and closes through events, so each check polls until it happens.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
  }
}

}  // namespace
}  // namespace tw::test
