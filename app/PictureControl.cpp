#include "app/PictureControl.h"

#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/RasterImage.h"
#include "gif/GIFImage.h"
#include "raster/Canvas.h"
#include "raster/GraphicRegistry.h"

namespace tw {

namespace {

// JPEG data decodes on first use and a GIF's colour tables are resolved on first
// draw: both are made to happen now, where a failure can still be refused.
void DecodeNow(TGraphic& picture) {
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(&picture)) {
    jpeg->Bitmap();
  } else if (auto* gif = dynamic_cast<TGIFImage*>(&picture)) {
    gif->FirstFrameRaster();
    gif->ImagePalette();
    // The document's raster cache doubles as the animation buffer: left in place
    // it would show frame 0 for good. Frame 0's own raster stays decoded.
    gif->ReleaseRasterCache();
  }
}

}  // namespace

TJPEGScale JpegScaleCovering(QSize natural, QSize area) {
  const auto covers = [&](int shift) {
    const int divisor = 1 << shift;
    return (natural.width() + divisor - 1) / divisor >= area.width() &&
           (natural.height() + divisor - 1) / divisor >= area.height();
  };
  for (int shift = 3; shift > 0; --shift)
    if (covers(shift)) return static_cast<TJPEGScale>(shift);
  return TJPEGScale::jsFullSize;
}

TPictureControl::TPictureControl(TFit fit, QWidget* parent) : QWidget(parent), fit_(fit) {
  surface_.SetPixelFormat(TRasterFormat::rf32Bit);
}

TPictureControl::~TPictureControl() {
  Release();
}

void TPictureControl::LoadFromFile(const QString& path) {
  const std::string name = QFile::encodeName(path).toStdString();
  std::unique_ptr<TGraphic> next = CreateGraphicForFile(name);
  next->LoadFromFile(name);
  // Read before a scale is set: a scaled JPEG reports its output size.
  const QSize natural(next->Width(), next->Height());
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(next.get()); jpeg && shownSize_)
    jpeg->Settings.Scale = JpegScaleCovering(natural, shownSize_(natural));
  DecodeNow(*next);
  Release();
  picture_ = std::move(next);
  natural_ = natural;
  // The change signal comes on this thread (painters hand theirs over); the
  // queued form covers any other and is dropped if the control goes first.
  picture_->OnChange = [this](const void*) {
    QMetaObject::invokeMethod(this, [this] { update(); });
  };
  update();
}

void TPictureControl::SetShownSize(std::function<QSize(QSize natural)> shown) {
  shownSize_ = std::move(shown);
}

QSize TPictureControl::NaturalSize() const {
  if (!picture_) return {0, 0};
  return natural_;
}

void TPictureControl::StopAnimation() noexcept {
  try {
    if (auto* gif = dynamic_cast<TGIFImage*>(picture_.get())) gif->StopPainters();
  } catch (...) {
    // Stopping only waits and frees; there is nothing left to do about a failure.
  }
}

void TPictureControl::Release() {
  if (!picture_) return;
  StopAnimation();
  picture_->OnChange = nullptr;
  picture_.reset();
}

void TPictureControl::paintEvent(QPaintEvent* event) {
  try {
    Paint(event->rect() & rect());
  } catch (...) {
    // A picture that cannot be drawn shows nothing; no failure may leave an
    // event handler.
  }
}

void TPictureControl::Paint(const QRect& area) {
  if (!picture_ || picture_->Empty() || area.isEmpty()) return;
  if (surface_.Width() != area.width() || surface_.Height() != area.height())
    surface_.SetSize(area.width(), area.height());
  TCanvas& canvas = surface_.Canvas();
  canvas.BrushColor = clWindow;
  canvas.FillRect(canvas.ClipRect());
  // The picture's rectangle in control coordinates, then moved onto the surface,
  // which covers only the area being repainted.
  QRect place = rect();
  if (fit_ == TFit::NaturalCentred) {
    const QSize natural = NaturalSize();
    place =
        QRect(QPoint((width() - natural.width()) / 2, (height() - natural.height()) / 2), natural);
  }
  place.translate(-area.topLeft());
  picture_->Draw(canvas, {place.left(), place.top(), place.left() + place.width(),
                          place.top() + place.height()});
  CopyToQImage(surface_, shown_);
  QPainter painter(this);
  painter.drawImage(area.topLeft(), shown_);
}

void TPictureControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

void TPictureControl::hideEvent(QHideEvent* event) {
  // An animation nobody sees only costs time; it starts again when shown.
  StopAnimation();
  QWidget::hideEvent(event);
}

}  // namespace tw
