/*
 * Gives each GUI test a private home inside a temporary folder and drives the main window within
 * it. SetUp points HOME and the XDG folders there and wires a timer that, once AnswerMessageBoxes
 * starts it, clicks through each visible modal box and logs its text. Paths recorded by
 * MakeReadOnly are made writable again in TearDown before the folder is removed. The wait helpers
 * poll the event loop until a condition holds.
 */
#include "AppFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/PreviewForm.h"

namespace tw::test {

void AppTest::SetUp() {
  ASSERT_TRUE(temp_.isValid());
  // The canonical form keeps path comparisons exact when the temporary location lies behind a
  // symbolic link.
  root_ = QFileInfo(temp_.path()).canonicalFilePath();
  home_ = root_ + QStringLiteral("/home");
  ASSERT_TRUE(QDir().mkpath(home_));
  // Set before any window exists, so whatever the program resolves from these variables points
  // into the temporary tree.
  qputenv("HOME", home_.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (root_ + QStringLiteral("/config")).toLocal8Bit());
  qputenv("XDG_DATA_HOME", DataHome().toLocal8Bit());
  savedCwd_ = QDir::currentPath();

  QObject::connect(&answerer_, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    // A box that would show its text as markup is marked, so tests see it.
    const bool rich = box->textFormat() == Qt::RichText ||
                      (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text()));
    QString text = rich ? QStringLiteral("[rich] ") + box->text() : box->text();
    if (!box->informativeText().isEmpty()) {
      const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
      // A missing label counts as rich; a plain-text label never does, a rich-text one always
      // does, and an automatic one does when its text looks like markup.
      const bool richDetail =
          !label || (label->textFormat() != Qt::PlainText &&
                     (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())));
      text += (richDetail ? QStringLiteral("\n[rich] ") : QStringLiteral("\n")) +
              box->informativeText();
    }
    boxTexts_.append(text);
    // A box without the chosen button (a plain notice) is answered with its own.
    QAbstractButton* button = box->button(answer_);
    (button ? button : box->buttons().value(0))->click();
  });
}

namespace {

// Reads the inode flags and sets or clears only the immutable bit, keeping the rest; false when
// the open or either ioctl fails. The read-only open also works on folders.
bool SetImmutable(const QString& path, bool on) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Writes count as refused only when the folder rejects a new file and the file rejects a
// read-write open; a probe that could be created is removed again.
bool RefusesWrites(const QString& file) {
  QFile probe(QFileInfo(file).absolutePath() + QStringLiteral("/probe"));
  if (probe.open(QIODevice::WriteOnly)) {
    probe.remove();
    return false;
  }
  return !QFile(file).open(QIODevice::ReadWrite);
}

}  // namespace

bool AppTest::MakeReadOnly(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  // Recorded before anything changes, so MakeWritableAgain undoes even a half-done attempt.
  readOnly_ = {file, folder};
  QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  // Modes alone suffice unless the process ignores them; only then is the immutable flag tried,
  // and the final probe decides the result.
  if (RefusesWrites(file)) return true;
  SetImmutable(file, true);
  SetImmutable(folder, true);
  return RefusesWrites(file);
}

void AppTest::MakeWritableAgain() {
  for (const QString& path : std::as_const(readOnly_)) {
    // The flag is cleared first, since an immutable file or folder refuses permission changes.
    SetImmutable(path, false);
    QFile::setPermissions(path, QFileInfo(path).isDir()
                                    ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
  }
  // Emptied so that a later call, as from TearDown, does nothing.
  readOnly_.clear();
}

void AppTest::TearDown() {
  MakeWritableAgain();
  answerer_.stop();
  QDir::setCurrent(savedCwd_);
}

QString AppTest::MakeFolder(const QString& relative) const {
  const QString path = InHome(relative);
  EXPECT_TRUE(QDir().mkpath(path));
  return path;
}

void AppTest::WriteFile(const QString& relative, const QByteArray& bytes) const {
  QFile file(InHome(relative));
  QDir().mkpath(QFileInfo(file).absolutePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
  file.write(bytes);
}

std::unique_ptr<TForm1> AppTest::OpenWindow(const QStringList& startPaths) {
  // The spy starts before show(), so no focus change is missed.
  QSignalSpy focus(qGuiApp, &QGuiApplication::focusWindowChanged);
  auto form = std::make_unique<TForm1>();
  form->SetStartPaths(startPaths);
  form->show();
  // Settled once the focus went to the preview and came back to the main window.
  const auto settled = [&] {
    // Changes are scanned in order, and the main window counts only after the preview has held the
    // focus: main, preview, main settles; main, preview does not.
    bool previewSeen = false;
    for (const QList<QVariant>& change : focus) {
      const auto* window = change.at(0).value<QWindow*>();
      if (window == form->PreviewWindow().windowHandle()) previewSeen = true;
      if (previewSeen && window == form->windowHandle()) return true;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(settled));
  return form;
}

void AppTest::ConvertAndWait(TForm1& form) {
  QTest::mouseClick(&form.ConvertButton(), Qt::LeftButton);
  // Polls for up to 20 seconds while the event loop runs, so queued results and boxes are
  // delivered.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.BatchRunning(); }, 20000));
}

void AppTest::WaitForPicture(TPictureControl& control) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return !control.LoadPending(); }, 20000));
}

void AppTest::AnswerMessageBoxes(QMessageBox::StandardButton button) {
  answer_ = button;
  answerer_.start(10);
}

QStringList ItemTexts(const QListWidget& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts.append(list.item(i)->text());
  return texts;
}

std::vector<int> SelectedRows(const QListWidget& list) {
  std::vector<int> rows;
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->isSelected()) rows.push_back(i);
  return rows;
}

}  // namespace tw::test
