#include "app/RadioGroup.h"

#include <QPainter>

namespace tw {

namespace {

// Where the caption starts within the frame's top line, and the gap around it.
constexpr int kCaptionLeft = 8;
constexpr int kCaptionGap = 2;

}  // namespace

void TRadioGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  // The frame's top line runs through the middle of the caption.
  const int top = metrics.height() / 2;
  const QRect frame(0, top, width() - 1, height() - top - 1);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  const QString caption =
      metrics.elidedText(title(), Qt::ElideRight, width() - 2 * (kCaptionLeft + kCaptionGap));
  const QRect text(kCaptionLeft, 0, metrics.horizontalAdvance(caption) + 2 * kCaptionGap,
                   metrics.height());
  painter.fillRect(text, palette().window());
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
}

}  // namespace tw
