#include "app/PreviewForm.h"

#include <QCloseEvent>
#include <cmath>

#include "app/ProgramValues.h"

namespace tw {

namespace {

// Round half to even, as the preview's size rule asks (2.5 -> 2, 3.5 -> 4).
int QuarterOf(int length) {
  return static_cast<int>(std::nearbyint(static_cast<double>(length) / PreviewDivisor));
}

QSize QuarterOf(QSize natural) {
  return {QuarterOf(natural.width()), QuarterOf(natural.height())};
}

// A window without client area is never mapped: a picture shown at 0 x 0 leaves
// a strip of one pixel below the caption bar, wide enough for the bar to show
// its caption and close button.
constexpr QSize kCaptionBarOnly(120, 1);

}  // namespace

// A tool window of fixed size: a close button, nothing to minimise or maximise.
TPreviewForm::TPreviewForm()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Preview"));
  move(567, 155);
  // The preview draws pictures at a quarter of their size: JPEGs decode no larger.
  image1_.SetShownSize([](QSize natural) { return QuarterOf(natural); });
  image1_.setParent(this);
  image1_.setGeometry(0, 0, 169, 105);
  setFixedSize(image1_.size());
}

void TPreviewForm::LoadPicture(const QString& path) {
  try {
    image1_.LoadFromFile(path);
  } catch (...) {
    // No current file, no decoder for the extension, a damaged file: the
    // previous picture stays, and is sized again below.
  }
  FitToPicture();
}

void TPreviewForm::FitToPicture() {
  image1_.setGeometry(QRect(QPoint(0, 0), QuarterOf(PictureSize())));
  const QSize shown = image1_.size();
  setFixedSize(shown.isEmpty() ? shown.expandedTo(kCaptionBarOnly) : shown);
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closedByUser();
}

}  // namespace tw
