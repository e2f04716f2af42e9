/*
 * Installs itself as an event filter on each watched widget. A left-button release inside that
 * widget's rectangle emits clicked once and is consumed; everything else passes through.
 */
#include "app/ClickFilter.h"

#include <QMouseEvent>
#include <QWidget>

namespace tw {

void TClickFilter::Watch(QWidget& widget) {
  widget.installEventFilter(this);
}

bool TClickFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && widget &&
        widget->rect().contains(mouse->position().toPoint())) {
      emit clicked();
      return true;
    }
  }
  return false;
}

}  // namespace tw
