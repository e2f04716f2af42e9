// Each test gets its own HOME and XDG folders, so nothing touches the user's
// settings or trash, and a window opened the way the program opens it.
#pragma once

#include <gtest/gtest.h>
#include <QListWidget>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/MainWindow.h"
#include "app/PictureControl.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{' << texts.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace tw::test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Absolute, canonical paths inside the temporary home.
  const QString& Home() const { return home_; }
  QString InHome(const QString& relative) const { return home_ + QLatin1Char('/') + relative; }
  QString DataHome() const { return root_ + QStringLiteral("/data"); }

  // Creates the folder (with parents) and returns its path.
  QString MakeFolder(const QString& relative) const;
  // Writes bytes into a file of the temporary home.
  void WriteFile(const QString& relative, const QByteArray& bytes) const;

  // Makes the file refuse writes as a read-only file (444) in a read-only folder
  // (555) does; where modes are not enough (run as root) the immutable flag serves.
  // Undone at the end of the test. False when writes still go through.
  bool MakeReadOnly(const QString& file);
  // Undoes MakeReadOnly before the end of the test.
  void MakeWritableAgain();

  // Shows a new main window and waits for the start-up timer to show the preview
  // and give the focus back to the main window.
  // startPaths are what the program was opened with.
  std::unique_ptr<TForm1> OpenWindow(const QStringList& startPaths = {});

  // Presses Convert and waits until the batch is over and any box it showed has
  // been answered.
  static void ConvertAndWait(TForm1& form);
  // Waits until the control's background load has been delivered.
  static void WaitForPicture(TPictureControl& control);

  // From now on every modal message box is answered with button; the texts of
  // the boxes answered are collected in boxTexts_, with "[rich] " in front of
  // each text the box would show as markup.
  void AnswerMessageBoxes(QMessageBox::StandardButton button);

  QStringList boxTexts_;

 private:
  QTemporaryDir temp_;
  QString root_;
  QString home_;
  QString savedCwd_;
  QStringList readOnly_;
  QTimer answerer_;
  QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
};

// The names shown in a list widget, in order.
QStringList ItemTexts(const QListWidget& list);
// The rows selected in a list widget, ascending.
std::vector<int> SelectedRows(const QListWidget& list);

}  // namespace tw::test
