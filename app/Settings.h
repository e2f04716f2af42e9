// The per-user settings store: an INI file in the XDG config folder in which each
// key path is a group of its own. Every call opens the store, does its one
// operation and closes it again; nothing is cached.
#pragma once

#include <QString>

#include "raster/Errors.h"

namespace tw {

// A refused write or a value of another type than text.
class ESettingsError : public Exception {
  using Exception::Exception;
};

// The program's own values.
inline constexpr const char* SettingsKey = "Software\\Olvenhale\\Tarnwick";
// The key path under which the user's special folders are asked for; they are
// answered from the XDG user directories, never from the store.
inline constexpr const char* ShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Its value names.
inline constexpr const char* ShellPictures = "My Pictures";
inline constexpr const char* ShellPersonal = "Personal";
inline constexpr const char* ShellRecent = "Recent";
inline constexpr const char* ShellDesktop = "Desktop";

// The store's file: $XDG_CONFIG_HOME/Olvenhale/Tarnwick.ini.
QString SettingsFilePath();

// Stores text as the named value of keyPath, replacing any value of that name.
// A write the store refuses raises "Failed to set data for '<name>'".
void SettingsWriteString(const QString& keyPath, const QString& name, const QString& text);

// The named value of keyPath, or defaultText when there is none or the store
// cannot be read. A value of another type than text raises
// "Invalid data type for '<name>'". A value with empty data reads as "".
QString SettingsReadString(const QString& keyPath, const QString& name, const QString& defaultText);

}  // namespace tw
