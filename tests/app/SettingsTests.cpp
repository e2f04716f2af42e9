// The settings store: what goes in comes out unchanged, what is missing reads as
// the default, and the two failures carry their exact texts.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSize>

#include "AppFixture.h"
#include "app/Settings.h"

namespace tw::test {
namespace {

using SettingsTest = AppTest;

// The key path under which the program keeps its own values.
const QString kKey = QString::fromUtf8(SettingsKey);

TEST_F(SettingsTest, TextsComeBackExactly) {
  // Texts the INI format has to escape, and the empty text.
  const QStringList texts{QStringLiteral("1.2"),
                          QString(),
                          QStringLiteral("/home/ana/Slike, stare"),
                          QStringLiteral("  padded  "),
                          QStringLiteral("@Variant(not really)"),
                          QStringLiteral("C:\\Photos\\2004"),
                          QStringLiteral("semi;colon #hash =equals \"quoted\""),
                          QStringLiteral("čćžšđ 写真"),
                          QStringLiteral("two\nlines")};
  for (const QString& text : texts) {
    // Each text overwrites the same name, so every read sees only the text just written.
    SettingsWriteString(kKey, QStringLiteral("Recent1"), text);
    EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent1"), QStringLiteral("default")), text)
        << text.toStdString();
  }
  // A name never written gives back the default.
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent2"), QStringLiteral("default")),
            QStringLiteral("default"));
}

TEST_F(SettingsTest, StoreHoldsTheTextItselfUnderTheKeyPath) {
  SettingsWriteString(kKey, QStringLiteral("verzija"), QStringLiteral("1.2"));
  QFile file(SettingsFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray stored = file.readAll();
  // The stored file holds the plain text, with no NUL bytes in it.
  EXPECT_FALSE(stored.contains('\0'));
  EXPECT_TRUE(stored.contains("Olvenhale\\Tarnwick\\verzija=1.2\n")) << stored.constData();
  // The store lives in a config folder beside the home folder. section drops the last part of the
  // home path, so a home of /t/home gives /t/config/....
  EXPECT_EQ(SettingsFilePath(), QDir::homePath().section('/', 0, -2) +
                                    QStringLiteral("/config/Olvenhale/Tarnwick.ini"));
}

TEST_F(SettingsTest, ValueOfAnotherTypeIsInvalidData) {
  const std::vector<std::pair<const char*, QVariant>> cases{
      {"list", QStringList{QStringLiteral("a"), QStringLiteral("b")}},
      {"bytes", QByteArray("raw")},
      {"size", QSize(1, 2)},
  };
  for (const auto& [label, value] : cases) {
    {
      // Plants a value of another type through QSettings at the same key path. The scope ends
      // before the read, and QSettings writes the file when it is destroyed.
      QSettings planted(SettingsFilePath(), QSettings::IniFormat);
      planted.setValue(QStringLiteral("Software/Olvenhale/Tarnwick/Recent3"), value);
    }
    try {
      // Any stored value that is not a string raises ESettingsError naming the value, instead of
      // giving the default.
      SettingsReadString(kKey, QStringLiteral("Recent3"), QString());
      ADD_FAILURE() << label << ": no failure";
    } catch (const ESettingsError& e) {
      EXPECT_STREQ(e.what(), "Invalid data type for 'Recent3'") << label;
    }
  }
}

TEST_F(SettingsTest, RefusedWriteFailsAndUnreadableStoreReadsDefault) {
  // The store's folder is taken by a file: nothing can be written there.
  QDir().mkpath(QDir::homePath() + QStringLiteral("/../config"));
  // A plain file takes the name of the folder the store would be created in.
  QFile blocker(QDir::homePath() + QStringLiteral("/../config/Olvenhale"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  try {
    SettingsWriteString(kKey, QStringLiteral("verzija"), QStringLiteral("1.2"));
    ADD_FAILURE() << "no failure";
  } catch (const ESettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'verzija'");
  }
  // A store that cannot be reached reads as the default and does not fail.
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("verzija"), QStringLiteral("none")),
            QStringLiteral("none"));
}

QByteArray StoredBytes() {
  QFile file(SettingsFilePath());
  // An empty array when there is no file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PlantStore(const QByteArray& bytes) {
  QDir().mkpath(SettingsFilePath().section(QLatin1Char('/'), 0, -2));
  QFile file(SettingsFilePath());
  // A failed assert here returns only from this helper, not from the calling test.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST_F(SettingsTest, ReadOnlyStoreRefusesWritesButStillReads) {
  SettingsWriteString(kKey, QStringLiteral("Recent1"), QStringLiteral("/data/a"));
  SettingsWriteString(kKey, QStringLiteral("Recent2"), QStringLiteral("/data/b"));
  // Skipped where read-only has no effect, for example when running with full rights.
  if (!MakeReadOnly(SettingsFilePath())) GTEST_SKIP() << "cannot make a file read-only here";
  // Neither name was written before, so the refusal covers new values, not only changes.
  for (const char* name : {"verzija", "Recent5"}) {
    try {
      SettingsWriteString(kKey, QString::fromUtf8(name), QStringLiteral("x"));
      ADD_FAILURE() << name << ": no failure";
    } catch (const ESettingsError& e) {
      EXPECT_EQ(e.what(), "Failed to set data for '" + std::string(name) + "'");
    }
    // Every read after a refused write still sees the file.
    EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent1"), QString()),
              QStringLiteral("/data/a"));
    EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent2"), QString()),
              QStringLiteral("/data/b"));
    EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent3"), QStringLiteral("default")),
              QStringLiteral("default"));
  }
  // A refused value is gone for good: it does not come in with the next write.
  MakeWritableAgain();
  SettingsWriteString(kKey, QStringLiteral("Recent3"), QStringLiteral("/data/c"));
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("verzija"), QStringLiteral("none")),
            QStringLiteral("none"));
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent3"), QString()),
            QStringLiteral("/data/c"));
}

TEST_F(SettingsTest, DamagedLinesNeitherFailAWriteNorVanish) {
  PlantStore(
      "damaged before any section\n"
      "[Software]\n"
      "Olvenhale\\Tarnwick\\Recent1=/data/a\n"
      "damaged inside the section\n"
      "Olvenhale\\Tarnwick\\Recent2=/data/b\n");
  // Lines that aren't key=value don't stop the values around them from being read.
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent2"), QString()),
            QStringLiteral("/data/b"));
  // Writes twice, so a rewrite of the whole store is seen to keep the damaged lines and not copy
  // them a second time.
  for (const char* text : {"1.2", "1.3"}) {
    SettingsWriteString(kKey, QStringLiteral("verzija"), QString::fromUtf8(text));
    EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("verzija"), QString()),
              QString::fromUtf8(text));
  }
  EXPECT_EQ(SettingsReadString(kKey, QStringLiteral("Recent1"), QString()),
            QStringLiteral("/data/a"));
  const QByteArray stored = StoredBytes();
  // Each damaged line is still there exactly once, on its side of the section header.
  EXPECT_EQ(stored.count("damaged before any section\n"), 1) << stored.constData();
  EXPECT_EQ(stored.count("damaged inside the section\n"), 1) << stored.constData();
  EXPECT_LT(stored.indexOf("damaged before"), stored.indexOf("[Software]"));
  EXPECT_GT(stored.indexOf("damaged inside"), stored.indexOf("[Software]"));
}

TEST_F(SettingsTest, ShellFoldersComeFromTheUserDirectories) {
  const QString shell = QString::fromUtf8(ShellFoldersKey);
  // Written into the config folder beside home, as the user-directories file. $HOME in the values
  // expands to the home folder.
  WriteFile(QStringLiteral("../config/user-dirs.dirs"),
            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("My Pictures"), QString()),
            InHome(QStringLiteral("Bilder")));
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("Personal"), QString()),
            InHome(QStringLiteral("Dokumente")));
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("Desktop"), QString()),
            InHome(QStringLiteral("Schreibtisch")));
  // The desktop keeps no recent-documents folder: the value is missing.
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("Recent"), QString()), QString());
  // The recent-documents value comes from the folder under DataHome(), and only once that folder
  // exists.
  ASSERT_TRUE(QDir().mkpath(DataHome() + QStringLiteral("/RecentDocuments")));
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("Recent"), QString()),
            DataHome() + QStringLiteral("/RecentDocuments"));
  // A shell folder name with no mapping gives the default.
  EXPECT_EQ(SettingsReadString(shell, QStringLiteral("Favorites"), QStringLiteral("none")),
            QStringLiteral("none"));
}

}  // namespace
}  // namespace tw::test
