/*
 * Lays out child widgets from design rectangles and keeps their anchored edges at a fixed distance
 * from their parent's edges. Container records a parent's design size and filters its events, and
 * Place records a child's design rectangle and anchors. On each resize of a declared container,
 * Arrange recomputes every child placed in it from the difference between the container's current
 * and design sizes.
 */
#include "app/Anchors.h"

#include <QEvent>
#include <QWidget>

namespace tw {

namespace {

// One axis: a control anchored on both sides stretches, one anchored only on the
// far side moves, any other keeps its place.
void Stretch(int designPos, int designLen, int delta, bool nearSide, bool farSide, int& pos,
             int& len) {
  // Example with design x 8 and width 185 and delta 40: both sides give width 225, far side only
  // gives x 48.
  pos = designPos;
  len = designLen;
  if (nearSide && farSide) {
    len = designLen + delta;
  } else if (farSide) {
    pos = designPos + delta;
  }
  // Shrinking below the design size can make the length negative, for example width 20 with delta
  // -30, so it stops at 0.
  if (len < 0) len = 0;
}

}  // namespace

void TAnchors::Container(QWidget& parent, QSize designSize) {
  containers_.push_back({&parent, designSize});
  parent.installEventFilter(this);
}

void TAnchors::Place(QWidget& child, QRect rect, unsigned anchors) {
  entries_.push_back({&child, child.parentWidget(), rect, anchors});
  // Arranges at once, so a new child gets its geometry without waiting for the next resize.
  for (const Container_& container : containers_)
    if (container.widget == child.parentWidget()) Arrange(container);
}

bool TAnchors::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    for (const Container_& container : containers_)
      if (container.widget == watched) Arrange(container);
  }
  // Returns false so the container still gets its own resize event.
  return false;
}

void TAnchors::Arrange(const Container_& container) const {
  const QSize now = container.widget->size();
  const int dw = now.width() - container.design.width();
  const int dh = now.height() - container.design.height();
  for (const Entry& entry : entries_) {
    if (entry.parent != container.widget) continue;
    int x, w, y, h;
    Stretch(entry.design.x(), entry.design.width(), dw, entry.anchors & akLeft,
            entry.anchors & akRight, x, w);
    Stretch(entry.design.y(), entry.design.height(), dh, entry.anchors & akTop,
            entry.anchors & akBottom, y, h);
    entry.widget->setGeometry(x, y, w, h);
  }
}

}  // namespace tw
