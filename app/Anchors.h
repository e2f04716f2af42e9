// Places controls at fixed positions within their parents and keeps the chosen
// edges at a constant distance from the parent's edges when the parent is resized.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace tw {

enum TAnchor : unsigned {
  akLeft = 1,
  akTop = 2,
  akRight = 4,
  akBottom = 8,
};

class TAnchors : public QObject {
 public:
  // Declares parent's size at which every rectangle given for its children holds.
  void Container(QWidget& parent, QSize designSize);
  // Places child (a child of a declared container) at rect with the edges anchored.
  void Place(QWidget& child, QRect rect, unsigned anchors);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Container_ {
    QWidget* widget;
    QSize design;
  };
  struct Entry {
    QWidget* widget;
    QWidget* parent;
    QRect design;
    unsigned anchors;
  };
  void Arrange(const Container_& container) const;

  std::vector<Container_> containers_;
  std::vector<Entry> entries_;
};

}  // namespace tw
