// The preview window: a small tool window above all others that shows the picture
// last picked in the file list at a quarter of its natural size.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/PictureControl.h"

namespace tw {

// The size the preview shows a picture of natural size at: a quarter (halves to
// the even neighbour) when that fits within limit, otherwise as large as fits
// within limit with the picture's aspect kept.
QSize PreviewShownSize(QSize natural, QSize limit);

// Where a window's frame goes so that it lies within area, moved as little as
// possible; a frame larger than area keeps its top left corner in it.
QPoint KeepOnScreen(const QRect& frame, const QRect& area);

class TPreviewForm : public QWidget {
  Q_OBJECT

 public:
  TPreviewForm();

  // Loads the file at path into the picture on the loading thread, then sizes it
  // (FitToPicture); the latest call wins. A file that cannot be shown leaves the
  // previous picture; nothing is reported.
  void LoadPicture(const QString& path);
  // Gives the picture its natural size divided by PreviewDivisor (halves to the
  // even neighbour), or less where that would not fit on the screen; the window
  // follows and stays on the screen.
  void FitToPicture();
  // Natural size of the picture held; 0 x 0 while empty.
  QSize PictureSize() const { return image1_.NaturalSize(); }
  TPictureControl& Picture() { return image1_; }

 signals:
  // The user closed the window with its close box.
  void closedByUser();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The largest picture the window can show within the screen's free area.
  QSize ScreenLimit() const;

  TPictureControl image1_{TPictureControl::TFit::Stretch};
};

}  // namespace tw
