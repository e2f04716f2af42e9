// The target choice's frame: a classic etched group frame with its caption set
// into the top line, whatever the desktop style draws for a group box.
#pragma once

#include <QGroupBox>

namespace tw {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tw
