// Turns a left-button click (press and release inside) on any watched widget
// into one signal, for controls that have no click of their own.
#pragma once

#include <QObject>

class QWidget;

namespace tw {

class TClickFilter : public QObject {
  Q_OBJECT

 public:
  void Watch(QWidget& widget);

 signals:
  void clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tw
