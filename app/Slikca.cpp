#include "app/Slikca.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/UiStrings.h"

namespace tw {

TScreenGeometry PrimaryScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return {screen->size(), screen->virtualGeometry()};
}

QRect ViewerFrame(QSize natural, const TScreenGeometry& geometry) {
  const QSize& screen = geometry.screen;
  const int width = natural.width() < screen.width() ? natural.width() + 9 : screen.width() - 9;
  const int height =
      natural.height() < screen.height() ? natural.height() + 28 : screen.height() - 28;
  // Integer division rounds toward zero; the desktop's own origin is added so a
  // desktop that does not start at 0, 0 still gets the window on it.
  const QRect& desktop = geometry.desktop;
  const int left = std::max(0, (desktop.width() - width) / 2);
  const int top = std::max(0, (desktop.height() - height) / 2);
  return {desktop.left() + left, desktop.top() + top, width, height};
}

namespace {

// The window manager's border around a normal window of this program: the
// viewer's own once the manager has framed it, before that (its first showing)
// the main window's, which carries the same decorations.
QMargins FrameBorder(const QWidget& window) {
  const QRect frame = window.frameGeometry(), client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

QMargins NormalWindowBorder(const QWidget& viewer) {
  const QMargins own = FrameBorder(viewer);
  if (!own.isNull()) return own;
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window == &viewer || !window->isVisible() || window->windowType() != Qt::Window) continue;
    const QMargins other = FrameBorder(*window);
    if (!other.isNull()) return other;
  }
  return own;
}

}  // namespace

TSlikca::TSlikca() : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QString::fromUtf8(ViewImageText));
  scroller_.setParent(this);
  scroller_.setFrameShape(QFrame::NoFrame);
  scroller_.setAlignment(Qt::AlignCenter);
  scroller_.setWidgetResizable(false);
  scroller_.setWidget(&image1_);
  connect(&image1_, &TPictureControl::clicked, this, &TSlikca::Image1Click);
}

void TSlikca::SetScreenGeometrySource(std::function<TScreenGeometry()> source) {
  screenGeometry_ = std::move(source);
}

void TSlikca::Preview(const QString& path) {
  // A file that cannot be shown leaves the viewer as it was, shown or hidden.
  image1_.LoadInBackground(path, [this](bool loaded) {
    if (loaded) ShowLoaded();
  });
}

void TSlikca::ShowLoaded() {
  try {
    const QSize natural = image1_.NaturalSize();
    image1_.resize(natural);
    const QRect frame = ViewerFrame(natural, screenGeometry_());
    show();
    raise();
    activateWindow();
    // The arithmetic is for the outer frame; Qt places the client area.
    setGeometry(frame.marginsRemoved(NormalWindowBorder(*this)));
  } catch (...) {
    // Sizing and placing never report.
  }
}

void TSlikca::resizeEvent(QResizeEvent* event) {
  // The scroll area is the whole client area.
  scroller_.setGeometry(rect());
  QWidget::resizeEvent(event);
}

void TSlikca::Image1Click() {
  hide();
}

}  // namespace tw
