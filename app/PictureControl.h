// A picture control: holds one picture (raster, JPEG or GIF, picked by the file's
// extension), draws it onto a raster of our own, stretched to the control or at
// natural size in its centre, and shows that raster. GIFs with several frames
// animate; their painter hands every drawing step to this thread. Files load on a
// thread of their own (LoadInBackground), the latest request winning.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/PictureLoader.h"
#include "raster/Bitmap.h"
#include "raster/Jpeg.h"

namespace tw {

class TGraphic;

// The smallest JPEG decode whose rows and columns still cover area.
inline TJPEGScale JpegScaleCovering(QSize natural, QSize area) {
  return JpegScaleCovering(TPictureSize{natural.width(), natural.height()},
                           TPictureSize{area.width(), area.height()});
}

class TPictureControl : public QWidget {
  Q_OBJECT

 public:
  enum class TFit { Stretch, NaturalCentred };

  explicit TPictureControl(TFit fit, QWidget* parent = nullptr);
  // Stops an animation before the picture goes.
  ~TPictureControl() override;

  // Loads the file at path with the decoder its extension names and decodes it
  // at once, so that a damaged file fails here and not at the next repaint. On
  // failure the exception propagates and the control keeps the picture it held;
  // on success the previous picture's animation is stopped and the picture freed.
  // A load still waiting in the background is dropped.
  void LoadFromFile(const QString& path);
  // The same on the loading thread: the window goes on meanwhile and the picture
  // held stays until the new one is ready. Only the latest request counts: done
  // runs on this thread for it alone, with whether it loaded (on failure the
  // picture held stays), and earlier requests are dropped, never shown.
  void LoadInBackground(const QString& path, std::function<void(bool loaded)> done);
  // A background load is under way.
  bool LoadPending() const { return loader_.Pending(); }

  // Pictures that are always drawn smaller than their natural size: given the
  // natural size, shown() tells the size they are drawn at, and JPEGs are decoded
  // only as large as that needs. Without it every picture decodes at full size.
  // It runs on the loading thread: it must use only what it holds.
  void SetShownSize(std::function<QSize(QSize natural)> shown);

  // The picture held, or none.
  const TGraphic* Picture() const { return picture_.get(); }
  // Its natural size, whatever size it was decoded at; 0 x 0 while empty.
  QSize NaturalSize() const;
  // Stops an animation of the picture held and frees its buffers; the next
  // repaint starts it again from its first frame.
  void StopAnimation() noexcept;

 signals:
  // A left click on the control.
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Release();
  void Hold(TLoadedPicture loaded);
  ShownSizeRule ShownRule() const;
  void Delivered();
  void Paint(const QRect& area);

  TFit fit_;
  std::function<QSize(QSize)> shownSize_;
  std::unique_ptr<TGraphic> picture_;
  QSize natural_;
  // The raster the picture is drawn on, covering the area being repainted, and
  // the image that shows it; both kept between repaints.
  TBitmap surface_;
  QImage shown_;
  std::function<void(bool)> loadDone_;
  // Last: its thread may post to this control until it is gone.
  TPictureLoader loader_;
};

}  // namespace tw
