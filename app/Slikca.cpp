#include "app/Slikca.h"

namespace tw {

TSlikca::TSlikca() : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QStringLiteral("View image"));
  image1_.setParent(this);
  image1_.setAlignment(Qt::AlignCenter);
}

void TSlikca::Preview(const QString& path) {
  // The picture decoders come to this window with the drawing of pictures; until a
  // file can be decoded here it counts as one that cannot be shown, and a viewer
  // that cannot show its picture stays as it was.
  (void)path;
}

}  // namespace tw
