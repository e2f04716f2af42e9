#include "app/PreviewForm.h"

#include <QCloseEvent>
#include <QScreen>
#include <algorithm>
#include <climits>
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

}  // namespace

QSize PreviewShownSize(QSize natural, QSize limit) {
  const QSize quarter = QuarterOf(natural);
  if (quarter.width() <= limit.width() && quarter.height() <= limit.height()) return quarter;
  const double scale =
      std::min(double(limit.width()) / natural.width(), double(limit.height()) / natural.height());
  return {std::max(1, static_cast<int>(natural.width() * scale)),
          std::max(1, static_cast<int>(natural.height() * scale))};
}

QPoint KeepOnScreen(const QRect& frame, const QRect& area) {
  const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  return {left, top};
}

namespace {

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
  image1_.setParent(this);
  image1_.setGeometry(0, 0, 169, 105);
  setFixedSize(image1_.size());
}

void TPreviewForm::LoadPicture(const QString& path) {
  // The preview draws pictures no larger than it shows them: JPEGs decode no
  // larger either. The screen is asked here, on the window's thread.
  image1_.SetShownSize(
      [limit = ScreenLimit()](QSize natural) { return PreviewShownSize(natural, limit); });
  // No current file, no decoder for the extension, a damaged file: the previous
  // picture stays, and is sized again.
  image1_.LoadInBackground(path, [this](bool) { FitToPicture(); });
}

QSize TPreviewForm::ScreenLimit() const {
  const QScreen* shownOn = screen();
  if (!shownOn) return {INT_MAX, INT_MAX};
  const QRect frame = frameGeometry(), client = geometry();
  const QSize border = frame.size() - client.size();
  return (shownOn->availableGeometry().size() - border).expandedTo(QSize(1, 1));
}

void TPreviewForm::FitToPicture() {
  image1_.setGeometry(QRect(QPoint(0, 0), PreviewShownSize(PictureSize(), ScreenLimit())));
  const QSize shown = image1_.size();
  setFixedSize(shown.isEmpty() ? shown.expandedTo(kCaptionBarOnly) : shown);
  if (const QScreen* shownOn = screen()) {
    const QRect frame = frameGeometry();
    const QPoint place = KeepOnScreen(frame, shownOn->availableGeometry());
    if (place != frame.topLeft()) move(pos() + (place - frame.topLeft()));
  }
}

void TPreviewForm::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closedByUser();
}

}  // namespace tw
