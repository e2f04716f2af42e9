// Sends a file to the freedesktop.org trash, never deleting it outright.
#pragma once

#include <QString>

class QWidget;

namespace tw {

// Asks first; a file that cannot go to the trash stays where it is and the user
// is told why. No file at path (or the empty path): nothing happens.
void DeleteToRecycleBin(const QString& path, QWidget* parent);

// The property that marks a window as part of the main window's command, so the
// return of the focus from it is no activation of the main window.
inline constexpr const char* CommandDialogProperty = "tarnwickCommandDialog";

}  // namespace tw
