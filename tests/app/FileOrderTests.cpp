// The window's file list and tarnwick-convert's folder walk name the same pictures
// in the same order.
#include <QFile>
#include <QProcess>

#include "AppFixture.h"
#include "tests/conversion/BatchFixture.h"

namespace tw::test {
namespace {

using FileOrderTest = AppTest;

// The files tarnwick-convert converts in folder, one job, in the order it takes them.
QStringList CommandLineOrder(const QString& folder) {
  // Runs the converter on the whole folder with one job and GIF as the target, reading stdout and
  // stderr as one stream.
  QProcess cli;
  cli.setProcessChannelMode(QProcess::MergedChannels);
  cli.start(QStringLiteral(TARNWICK_CLI_PATH),
            {QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--to"),
             QStringLiteral("gif"), folder});
  // Waits up to 60 seconds. The exit code is printed with the full output, so a failing run shows
  // what the converter said.
  EXPECT_TRUE(cli.waitForFinished(60000));
  const QString output = QString::fromUtf8(cli.readAll());
  EXPECT_EQ(cli.exitCode(), 0) << output.toStdString();
  QStringList names;
  const QString prefix = folder + QLatin1Char('/');
  // Keeps only lines that start with '[' and name a path inside the folder, and takes everything
  // after the folder prefix. For folder "/h/pics", a line "[..] /h/pics/A.bmp" gives "A.bmp". A
  // result of -1 from indexOf fails the at > 0 test.
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype at = line.indexOf(prefix);
    if (line.startsWith(QLatin1Char('[')) && at > 0) names.append(line.mid(at + prefix.size()));
  }
  return names;
}

TEST_F(FileOrderTest, WindowAndCommandLineListAFolderAlike) {
  const QString pics = MakeFolder(QStringLiteral("pics"));
  const std::vector<uint8_t> bmp = SmallBmp(2, 2);
  const QByteArray bytes(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
  const QString jpeg = QStringLiteral(TARNWICK_CORPUS_DIR "/jpeg/libjpeg-turbo/testorig.jpg");
  // JPEGs go by several names; each converts under its whole name.
  const QStringList expected = {
      QStringLiteral("A.bmp"),     QStringLiteral("a.BMP"),      QStringLiteral("B.bmp"),
      QStringLiteral("b.bmp"),     QStringLiteral("phone.jpeg"), QStringLiteral("Scan.JFIF"),
      QStringLiteral("web.Jpe"),   QStringLiteral("zebra.bmp"),  QStringLiteral("Äpfel.bmp"),
      QStringLiteral("äpfel.bmp"), QStringLiteral("Édith.bmp"),  QStringLiteral("émile.bmp"),
      QStringLiteral("Ωmega.bmp"), QStringLiteral("ωmega.bmp"),  QStringLiteral("Жук.bmp"),
  };
  // Creates the files in reverse order, so an order that only followed creation order would not
  // match.
  for (qsizetype i = expected.size(); i-- > 0;) {
    // Every name ending in .bmp in any case, a.BMP included, gets the BMP bytes. The other names
    // get a copy of the real JPEG from the corpus.
    if (expected[i].endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
      WriteFile(QStringLiteral("pics/") + expected[i], bytes);
    else
      ASSERT_TRUE(QFile::copy(jpeg, pics + QLatin1Char('/') + expected[i]));
  }
  // Holds picture bytes but has no picture extension, so neither list may include it.
  WriteFile(QStringLiteral("pics/notes.txt"), bytes);

  auto form = OpenWindow();
  form->DirectoryList().SetDirectory(pics);
  EXPECT_EQ(ItemTexts(form->FileList()), expected);
  EXPECT_EQ(CommandLineOrder(pics), expected);
  // The output keeps the whole source name, extension included, adds .gif, and goes into a
  // converted subfolder.
  EXPECT_TRUE(QFile::exists(pics + QStringLiteral("/converted/Scan.JFIF.gif")));
}

}  // namespace
}  // namespace tw::test
