// tarnwick: the window program.
#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "app/ErrorHandler.h"
#include "app/MainWindow.h"
#include "app/ProgramValues.h"
#include "app/UiHandOver.h"
#include "conversion/AtomicSave.h"
#include "conversion/Convert.h"

int main(int argc, char** argv) {
  // Before any thread exists: an interrupted Convert leaves no temporary file. Programs
  // the window starts (the browser) are forked and get the signals back.
  tw::RemoveTemporariesOnSignals();
  QApplication app(argc, argv);
  // Destroyed after the windows (which stop their painters) and before the app.
  tw::TUiHandOver handOver;
  QCoreApplication::setOrganizationName(QStringLiteral("Olvenhale"));
  QCoreApplication::setApplicationName(QString::fromUtf8(tw::ApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick"));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/tarnwick/tarnwick-128.png")));

  const QScreen* screen = QGuiApplication::primaryScreen();
  const int depth = screen ? screen->depth() : 32;
  tw::Guarded([depth] { tw::InitCodecs(depth); });

  tw::TForm1 form1;
  form1.show();
  return app.exec();
}
