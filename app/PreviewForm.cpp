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

}  // namespace

TPreviewForm::TPreviewForm() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Preview"));
  move(567, 155);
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
  const QSize natural = PictureSize();
  image1_.setGeometry(0, 0, QuarterOf(natural.width()), QuarterOf(natural.height()));
  setFixedSize(image1_.size());
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closedByUser();
}

}  // namespace tw
