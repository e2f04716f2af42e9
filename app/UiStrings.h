// The captions taken from the string table at every activation of the main window.
#pragma once

#include <QString>

namespace tw {

// Table texts that menus and windows also carry from the start.
inline constexpr const char* ViewImageText = "View image";
inline constexpr const char* PreviewImagesText = "Preview images";

// The string-table text with that number; "" for a number the table lacks.
QString LoadStringResource(int number);

// The UI set of one language: entry language * 1000 + offset.
struct TUiStrings {
  QString refreshItem;     // offset 201: the file list's context-menu item
  QString viewerCaption;   // offset 301: the viewer window
  QString previewCaption;  // offset 412: the preview window
};

TUiStrings LoadUiStrings(int language);

}  // namespace tw
