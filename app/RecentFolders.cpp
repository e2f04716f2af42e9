#include "app/RecentFolders.h"

#include <QDir>

#include "app/Settings.h"

namespace tw {

namespace {

QString RecentName(int number) {
  return QStringLiteral("Recent%1").arg(number);
}

// A damaged recent value must not raise at every activation (the error box would
// activate the window again, without end), nor block the shift that repairs it.
QString ReadRecent(int number) {
  const QString fallback = DefaultRecentFolder();
  try {
    return SettingsReadString(QLatin1String(SettingsKey), RecentName(number), fallback);
  } catch (const ESettingsError&) {
    return fallback;
  }
}

}  // namespace

QString DefaultRecentFolder() {
  return QDir::homePath();
}

TRecentFolders::TRecentFolders() {
  captions_.fill(DefaultRecentFolder());
}

void TRecentFolders::Load() {
  for (int k = 0; k < RecentCount; ++k) captions_[k] = ReadRecent(k + 1);
}

bool TRecentFolders::Add(const QString& folder) {
  for (const QString& caption : captions_)
    if (caption == folder) return false;
  for (int k = RecentCount; k > 1; --k)
    SettingsWriteString(QLatin1String(SettingsKey), RecentName(k), ReadRecent(k - 1));
  SettingsWriteString(QLatin1String(SettingsKey), RecentName(1), folder);
  Load();
  return true;
}

}  // namespace tw
