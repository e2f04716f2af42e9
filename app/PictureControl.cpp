#include "app/PictureControl.h"

#include <QFile>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/RasterImage.h"
#include "gif/GIFImage.h"
#include "raster/Canvas.h"
#include "raster/Graphic.h"

namespace tw {

TPictureControl::TPictureControl(TFit fit, QWidget* parent)
    : QWidget(parent), fit_(fit), loader_([this] {
        // Posted from the loading thread; dropped if the control goes first.
        QMetaObject::invokeMethod(
            this, [this] { Delivered(); }, Qt::QueuedConnection);
      }) {
  surface_.SetPixelFormat(TRasterFormat::rf32Bit);
}

TPictureControl::~TPictureControl() {
  Release();
}

void TPictureControl::LoadFromFile(const QString& path) {
  TLoadedPicture loaded = LoadPicture(QFile::encodeName(path).toStdString(), ShownRule());
  loader_.Supersede();
  loadDone_ = nullptr;
  Hold(std::move(loaded));
}

void TPictureControl::LoadInBackground(const QString& path, std::function<void(bool)> done) {
  loadDone_ = std::move(done);
  loader_.Request(QFile::encodeName(path).toStdString(), ShownRule());
}

ShownSizeRule TPictureControl::ShownRule() const {
  if (!shownSize_) return {};
  return [shown = shownSize_](TPictureSize natural) {
    const QSize size = shown(QSize(natural.width, natural.height));
    return TPictureSize{size.width(), size.height()};
  };
}

void TPictureControl::Delivered() {
  std::optional<TPictureLoader::TOutcome> outcome = loader_.Take();
  if (!outcome) return;
  const bool loaded = !outcome->failure;
  if (loaded) Hold(std::move(outcome->picture));
  if (auto done = std::move(loadDone_)) done(loaded);
}

void TPictureControl::Hold(TLoadedPicture loaded) {
  Release();
  picture_ = std::move(loaded.graphic);
  natural_ = QSize(loaded.natural.width, loaded.natural.height);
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
