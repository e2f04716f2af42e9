#include "app/Trash.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QWindow>

#include "app/AppMessages.h"

namespace tw {

namespace {

int AskCommandDialog(QMessageBox& box) {
  box.winId();  // makes the window, so it can carry the mark before it shows
  box.windowHandle()->setProperty(CommandDialogProperty, true);
  return box.exec();
}

}  // namespace

void DeleteToRecycleBin(const QString& path, QWidget* parent) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) return;
  const QString caption = QString::fromUtf8(appmsg::DeleteCaption);
  QMessageBox question(QMessageBox::Question, caption,
                       QString::fromUtf8(appmsg::DeleteQuestion).arg(info.fileName()),
                       QMessageBox::Yes | QMessageBox::No, parent);
  question.setDefaultButton(QMessageBox::Yes);
  if (AskCommandDialog(question) != QMessageBox::Yes) return;

  QFile file(info.absoluteFilePath());
  if (file.moveToTrash()) return;
  QMessageBox failure(
      QMessageBox::Warning, caption,
      QString::fromUtf8(appmsg::DeleteFailed).arg(info.fileName(), file.errorString()),
      QMessageBox::Ok, parent);
  AskCommandDialog(failure);
}

}  // namespace tw
