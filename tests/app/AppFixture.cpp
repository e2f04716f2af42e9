#include "AppFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>

#include "app/PreviewForm.h"

namespace tw::test {

void AppTest::SetUp() {
  ASSERT_TRUE(temp_.isValid());
  root_ = QFileInfo(temp_.path()).canonicalFilePath();
  home_ = root_ + QStringLiteral("/home");
  ASSERT_TRUE(QDir().mkpath(home_));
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
    boxTexts_.append(rich ? QStringLiteral("[rich] ") + box->text() : box->text());
    // A box without the chosen button (a plain notice) is answered with its own.
    QAbstractButton* button = box->button(answer_);
    (button ? button : box->buttons().value(0))->click();
  });
}

void AppTest::TearDown() {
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

std::unique_ptr<TForm1> AppTest::OpenWindow() {
  QSignalSpy focus(qGuiApp, &QGuiApplication::focusWindowChanged);
  auto form = std::make_unique<TForm1>();
  form->show();
  // Settled once the focus went to the preview and came back to the main window.
  const auto settled = [&] {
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
