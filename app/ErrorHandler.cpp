#include "app/ErrorHandler.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <exception>
#include <string>

#include "app/AppMessages.h"
#include "app/ProgramValues.h"
#include "conversion/Convert.h"
#include "raster/Errors.h"

namespace tw {

namespace {

void ShowErrorBox(const std::string& message, const QString& detail = QString()) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle),
                  QString::fromStdString(MessageForDisplay(message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  // Messages carry file names, which must show as they are, not as markup.
  box.setTextFormat(Qt::PlainText);
  if (!detail.isEmpty()) {
    box.setInformativeText(detail);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  box.exec();
}

}  // namespace

void ShowFileFailure(const std::string& message, const QString& file) noexcept {
  try {
    ShowErrorBox(message, file);
  } catch (...) {
    // As below: nobody is left to tell.
  }
}

void HandleCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    } catch (...) {
      ShowErrorBox(appmsg::UnknownFailure);
    }
  } catch (...) {
    // The box itself failed (no memory left): there is nobody left to tell.
  }
}

}  // namespace tw
