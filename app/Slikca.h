// The viewer window: one picture at its natural size, with scroll bars when it is
// larger than the window.
#pragma once

#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QWidget>
#include <functional>

#include "app/PictureControl.h"

namespace tw {

// The primary screen's size and the desktop that spans every screen.
struct TScreenGeometry {
  QSize screen;
  QRect desktop;
};
TScreenGeometry PrimaryScreenGeometry();

// The viewer window's outer rectangle for a picture of natural size: W + 9 wide
// while W is below the screen width, else the screen width - 9; H + 28 high while
// H is below the screen height, else the screen height - 28; centred on the
// desktop, rounded toward zero and never left of or above it.
QRect ViewerFrame(QSize natural, const TScreenGeometry& geometry);

class TSlikca : public QWidget {
  Q_OBJECT

 public:
  TSlikca();

  // Loads the file at path on the loading thread, then sizes the window to it and
  // shows it centred; the latest call wins. A file that cannot be shown leaves the
  // viewer as it was. Nothing is reported.
  void Preview(const QString& path);

  TPictureControl& Picture() { return image1_; }
  QScrollArea& Scroller() { return scroller_; }
  // Where the screen geometry comes from (the primary screen unless replaced).
  void SetScreenGeometrySource(std::function<TScreenGeometry()> source);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Image1Click();
  void ShowLoaded();

  std::function<TScreenGeometry()> screenGeometry_ = PrimaryScreenGeometry;
  // The scroll area before the picture it shows: members go in reverse order.
  QScrollArea scroller_;
  TPictureControl image1_{TPictureControl::TFit::NaturalCentred};
};

}  // namespace tw
