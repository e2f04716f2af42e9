#include "app/FocusMark.h"

#include <QAbstractItemView>
#include <QPainter>

namespace tw {

void DrawFocusMark(QAbstractItemView& view) {
  if (!view.hasFocus()) return;
  QWidget& viewport = *view.viewport();
  const QModelIndex focus = view.currentIndex();
  // The desktop's style draws item focus only in some of its modes; this mark
  // is drawn always, in the text colour, as the classic dotted frame.
  const QRect area = focus.isValid() ? view.visualRect(focus) : viewport.rect();
  if (area.width() < 2 || area.height() < 2) return;
  QPainter painter(&viewport);
  QPen pen(view.palette().color(QPalette::Text), 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

}  // namespace tw
