// The focus mark of the lists: a dotted rectangle around the focus item (around
// the whole list while it has none) whenever the list has the keyboard focus, so
// that a user who tabs through the window sees where the keys go.
#pragma once

class QAbstractItemView;

namespace tw {

// Call at the end of the view's paintEvent, after the items are drawn.
void DrawFocusMark(QAbstractItemView& view);

}  // namespace tw
