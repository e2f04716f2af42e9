#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVariant>
#include <vector>

#include "app/AppMessages.h"

namespace tw {

namespace {

QString GroupFor(const QString& keyPath) {
  QString group = keyPath;
  group.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return group;
}

// The shell folders the desktop keeps: the XDG user directories, and the
// recent-documents folder only where the desktop has one.
QString ShellFolder(const QString& name, const QString& defaultText) {
  if (name == QLatin1String(ShellRecent)) {
    const QString recent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QLatin1String("/RecentDocuments");
    return QFileInfo(recent).isDir() ? recent : defaultText;
  }
  QStandardPaths::StandardLocation location;
  if (name == QLatin1String(ShellPictures)) {
    location = QStandardPaths::PicturesLocation;
  } else if (name == QLatin1String(ShellPersonal)) {
    location = QStandardPaths::DocumentsLocation;
  } else if (name == QLatin1String(ShellDesktop)) {
    location = QStandardPaths::DesktopLocation;
  } else {
    return defaultText;
  }
  const QString path = QStandardPaths::writableLocation(location);
  return path.isEmpty() ? defaultText : path;
}

}  // namespace

QString SettingsFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QLatin1String("/Olvenhale/Tarnwick.ini");
}

namespace {

// QSettings keeps every file it opened in a process-wide cache, and a value it
// could not store stays there as a pending change: every later QSettings on that
// file tries the write again, skips reading the file and sees the pending value
// alone. It also drops every line it cannot parse when it rewrites a file, and
// reports such a line as a failure of the write. So QSettings only ever works on
// a private copy of the store's file, made afresh for every operation; reading
// and replacing the file itself is done here.

// A line QSettings cannot parse (no "=", not a section header; comments too),
// kept with the section it stood in ("" before the first one).
struct TKeptLine {
  QByteArray section;
  QByteArray line;
};

struct TStoreText {
  QByteArray parsable;
  std::vector<TKeptLine> kept;
};

bool IsSectionHeader(const QByteArray& trimmed) {
  return trimmed.startsWith('[');
}

TStoreText SplitStoreText(const QByteArray& bytes) {
  TStoreText text;
  QByteArray section;
  for (const QByteArray& line : bytes.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (IsSectionHeader(trimmed)) section = trimmed;
    if (trimmed.isEmpty() || IsSectionHeader(trimmed) || trimmed.contains('=')) {
      text.parsable += line + '\n';
    } else {
      text.kept.push_back({section, line});
    }
  }
  return text;
}

// Puts the kept lines back into the text QSettings wrote: each right below its
// section's header, those from before the first section at the top, and those of
// a section that is gone at the end.
QByteArray WithKeptLines(const QByteArray& written, const std::vector<TKeptLine>& kept) {
  if (kept.empty()) return written;
  QByteArray top, result, orphans;
  for (const TKeptLine& k : kept)
    if (k.section.isEmpty()) top += k.line + '\n';
  std::vector<bool> placed(kept.size(), false);
  QList<QByteArray> lines = written.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (const QByteArray& line : lines) {
    result += line + '\n';
    const QByteArray trimmed = line.trimmed();
    if (!IsSectionHeader(trimmed)) continue;
    for (size_t i = 0; i < kept.size(); ++i)
      if (!placed[i] && kept[i].section == trimmed) {
        result += kept[i].line + '\n';
        placed[i] = true;
      }
  }
  for (size_t i = 0; i < kept.size(); ++i)
    if (!placed[i] && !kept[i].section.isEmpty()) orphans += kept[i].line + '\n';
  return top + result + orphans;
}

// A private file holding the parsable part of the store's text, for QSettings.
class TPrivateCopy {
 public:
  explicit TPrivateCopy(const QByteArray& parsable)
      : file_(QDir::tempPath() + QLatin1String("/tarnwick-settings-XXXXXX.ini")) {
    if (!file_.open() || file_.write(parsable) != parsable.size() || !file_.flush())
      throw EFCreateError::ForFile(QFile::encodeName(file_.fileName()).toStdString());
    file_.close();
  }
  QString Path() const { return file_.fileName(); }
  QByteArray Bytes() {
    QFile copy(file_.fileName());
    if (!copy.open(QIODevice::ReadOnly))
      throw EFOpenError::ForFile(QFile::encodeName(copy.fileName()).toStdString());
    return copy.readAll();
  }

 private:
  QTemporaryFile file_;
};

}  // namespace

void SettingsWriteString(const QString& keyPath, const QString& name, const QString& text) {
  const auto refused = [&name] {
    return ESettingsError(FormatMessage(appmsg::SetDataFailed, name.toStdString()));
  };
  try {
    const QString path = SettingsFilePath();
    QByteArray before;
    {
      // A file that exists must take writes in place: a read-only store stays
      // unchanged even where its folder would let it be replaced.
      QFile file(path);
      if (file.exists()) {
        if (!file.open(QIODevice::ReadWrite)) throw refused();
        before = file.readAll();
      }
    }
    const TStoreText stored = SplitStoreText(before);
    TPrivateCopy copy(stored.parsable);
    {
      QSettings store(copy.Path(), QSettings::IniFormat);
      store.beginGroup(GroupFor(keyPath));
      store.setValue(name, text);
      store.endGroup();
      store.sync();
      if (store.status() == QSettings::AccessError) throw refused();
    }
    const QByteArray after = WithKeptLines(copy.Bytes(), stored.kept);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) throw refused();
    QSaveFile out(path);
    // A folder that takes no new files still lets a writable file be rewritten.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly) || out.write(after) != after.size() || !out.commit())
      throw refused();
  } catch (const ESettingsError&) {
    throw;
  } catch (...) {
    throw refused();
  }
}

QString SettingsReadString(const QString& keyPath, const QString& name,
                           const QString& defaultText) {
  if (keyPath == QLatin1String(ShellFoldersKey)) return ShellFolder(name, defaultText);
  QVariant value;
  try {
    QFile file(SettingsFilePath());
    if (!file.open(QIODevice::ReadOnly)) return defaultText;
    TPrivateCopy copy(SplitStoreText(file.readAll()).parsable);
    QSettings store(copy.Path(), QSettings::IniFormat);
    store.beginGroup(GroupFor(keyPath));
    if (!store.contains(name)) return defaultText;
    value = store.value(name);
  } catch (...) {
    // The store cannot be read: as if the value were missing.
    return defaultText;
  }
  if (value.typeId() != QMetaType::QString)
    throw ESettingsError(FormatMessage(appmsg::InvalidDataType, name.toStdString()));
  return value.toString();
}

}  // namespace tw
