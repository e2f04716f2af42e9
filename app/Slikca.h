// The viewer window: one picture at its natural size.
#pragma once

#include <QLabel>
#include <QWidget>

namespace tw {

class TSlikca : public QWidget {
  Q_OBJECT

 public:
  TSlikca();

  // Loads the file at path, sizes the window to it and shows it centred; a file
  // that cannot be shown leaves the viewer as it was.
  void Preview(const QString& path);

 private:
  QLabel image1_;
};

}  // namespace tw
