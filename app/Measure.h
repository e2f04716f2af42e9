// With TARNWICK_MEASURE set in the environment, the window reports on standard
// error how well its GUI thread keeps up, for a script that drives it and times
// what a user would feel. Each line is "tarnwick-measure MS EVENT [VALUES]", MS on
// the monotonic clock that every process of the machine shares:
//   menu-shown TITLE        a menu's first paint after it opened
//   batch-start / batch-end the progress bar shown and hidden
//   timer N MAX P50         lateness (ms) of a 10 ms timer over the last second
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

namespace tw {

class TForm1;

class TMeasure : public QObject {
 public:
  // Measures form while it lives; none when the variable is not set.
  static std::unique_ptr<TMeasure> FromEnvironment(TForm1& form);
  explicit TMeasure(TForm1& form);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Tick();

  TForm1& form_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 expected_ = 0;
  std::vector<qint64> late_;
  qint64 reported_ = 0;
  const QObject* menuOpening_ = nullptr;
};

}  // namespace tw
