// tarnwick: the window program.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QUrl>
#include <chrono>

#include "app/ErrorHandler.h"
#include "app/MainWindow.h"
#include "app/Measure.h"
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
  QCoreApplication::setApplicationVersion(QString::fromUtf8(tw::VersionText));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Converts pictures to JPEG or GIF in batches."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("paths"),
      QStringLiteral("A folder to start in, or pictures to select in their folder."),
      QStringLiteral("[FOLDER | FILE...]"));
  parser.process(app);
  // Made absolute now: entering a folder changes the working directory.
  QStringList paths;
  for (const QString& argument : parser.positionalArguments()) {
    const QUrl url(argument);
    paths.append(QFileInfo(url.isLocalFile() ? url.toLocalFile() : argument).absoluteFilePath());
  }

  const QScreen* screen = QGuiApplication::primaryScreen();
  const int depth = screen ? screen->depth() : 32;
  tw::Guarded([depth] { tw::InitCodecs(depth); });

  tw::TForm1 form1;
  form1.SetStartPaths(paths);
  const std::unique_ptr<tw::TMeasure> measure = tw::TMeasure::FromEnvironment(form1);
  form1.show();
  const int status = app.exec();
  // A batch still running when the window closed: its running files get about a
  // second, then the program ends without leaving partial outputs.
  form1.FinishBatchOrExit(std::chrono::seconds(1));
  return status;
}
