#include "app/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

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
  if (name == QLatin1String("Recent")) {
    const QString recent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QLatin1String("/RecentDocuments");
    return QFileInfo(recent).isDir() ? recent : defaultText;
  }
  QStandardPaths::StandardLocation location;
  if (name == QLatin1String("My Pictures")) {
    location = QStandardPaths::PicturesLocation;
  } else if (name == QLatin1String("Personal")) {
    location = QStandardPaths::DocumentsLocation;
  } else if (name == QLatin1String("Desktop")) {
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

void SettingsWriteString(const QString& keyPath, const QString& name, const QString& text) {
  QSettings store(SettingsFilePath(), QSettings::IniFormat);
  store.beginGroup(GroupFor(keyPath));
  store.setValue(name, text);
  store.endGroup();
  // Only the file write tells whether the store took the value.
  store.sync();
  if (store.status() != QSettings::NoError)
    throw ESettingsError(FormatMessage(appmsg::SetDataFailed, name.toStdString()));
}

QString SettingsReadString(const QString& keyPath, const QString& name,
                           const QString& defaultText) {
  if (keyPath == QLatin1String(ShellFoldersKey)) return ShellFolder(name, defaultText);
  QSettings store(SettingsFilePath(), QSettings::IniFormat);
  if (store.status() != QSettings::NoError) return defaultText;
  store.beginGroup(GroupFor(keyPath));
  if (!store.contains(name)) return defaultText;
  const QVariant value = store.value(name);
  if (value.typeId() != QMetaType::QString)
    throw ESettingsError(FormatMessage(appmsg::InvalidDataType, name.toStdString()));
  return value.toString();
}

}  // namespace tw
