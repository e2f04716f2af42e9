#include "app/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWindow>

#include "app/AppMessages.h"
#include "conversion/Convert.h"

namespace tw {

namespace {

int AskCommandDialog(QMessageBox& box) {
  // The file name must show as it is, not as markup.
  box.setTextFormat(Qt::PlainText);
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

  // The home trash must exist before the move: where no trash folder can be
  // found, QFile::moveToTrash puts the file into "files/" below the working
  // directory and reports success. It is also the trash of last resort for
  // files on other volumes.
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QLatin1String("/Trash");
  QString reason;
  QFile file(info.absoluteFilePath());
  if (!QDir().mkpath(trash + QLatin1String("/files")) ||
      !QDir().mkpath(trash + QLatin1String("/info"))) {
    reason = QString::fromUtf8(appmsg::TrashFolderFailed).arg(trash);
  } else if (!file.moveToTrash()) {
    reason = file.errorString();
  } else {
    return;
  }
  // The same full-stop rule as every other box of the program.
  const QString text = QString::fromUtf8(appmsg::DeleteFailed).arg(info.fileName(), reason);
  QMessageBox failure(QMessageBox::Warning, caption,
                      QString::fromStdString(MessageForDisplay(text.toStdString())),
                      QMessageBox::Ok, parent);
  AskCommandDialog(failure);
}

}  // namespace tw
