// The preview window: a small tool window above all others that shows the picture
// last picked in the file list at a quarter of its natural size.
#pragma once

#include <QSize>
#include <QWidget>

#include "app/PictureControl.h"

namespace tw {

class TPreviewForm : public QWidget {
  Q_OBJECT

 public:
  TPreviewForm();

  // Loads the file at path into the picture, then sizes it (FitToPicture). A file
  // that cannot be shown leaves the previous picture; nothing is reported.
  void LoadPicture(const QString& path);
  // Gives the picture its natural size divided by PreviewDivisor (halves to the
  // even neighbour); the window follows.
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
  TPictureControl image1_{TPictureControl::TFit::Stretch};
};

}  // namespace tw
