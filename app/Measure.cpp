/*
 * With the measure variable set, an application-wide event filter and a precise 10 ms timer write
 * timestamped lines to standard error through Report. Tick records how late each timeout came and
 * once a second reports count, worst and median, then starts afresh. The filter pairs a menu's
 * Show with its next Paint and reports the progress bar's Show and Hide; it never consumes an
 * event.
 */
#include "app/Measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/MainWindow.h"

namespace tw {

namespace {

constexpr int kInterval = 10;

long long MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Report(const QString& what) {
  std::fprintf(stderr, "tarnwick-measure %lld %s\n", MonotonicMs(), what.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<TMeasure> TMeasure::FromEnvironment(TForm1& form) {
  if (!std::getenv("TARNWICK_MEASURE")) return nullptr;
  return std::make_unique<TMeasure>(form);
}

TMeasure::TMeasure(TForm1& form) : form_(form) {
  QCoreApplication::instance()->installEventFilter(this);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  clock_.start();
  expected_ = kInterval;
  timer_.start(kInterval);
}

void TMeasure::Tick() {
  const qint64 now = clock_.elapsed();
  // Clamped at zero, so a timeout that comes early counts as on time.
  late_.push_back(std::max<qint64>(0, now - expected_));
  // Measured from the actual firing, so one late tick does not make the following ones look late
  // too.
  expected_ = now + kInterval;
  if (now - reported_ < 1000) return;
  reported_ = now;
  // Sorted so that back() is the worst and, with 100 entries, index 50 the median.
  std::sort(late_.begin(), late_.end());
  Report(QStringLiteral("timer %1 %2 %3")
             .arg(late_.size())
             .arg(late_.back())
             .arg(late_[late_.size() / 2]));
  late_.clear();
}

bool TMeasure::eventFilter(QObject* watched, QEvent* event) {
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    if (event->type() == QEvent::Show) menuOpening_ = menu;
    if (event->type() == QEvent::Paint && menuOpening_ == menu) {
      menuOpening_ = nullptr;
      Report(QStringLiteral("menu-shown ") + menu->title().remove(QLatin1Char('&')));
    }
  } else if (watched == &form_.Progress()) {
    if (event->type() == QEvent::Show) Report(QStringLiteral("batch-start"));
    if (event->type() == QEvent::Hide) Report(QStringLiteral("batch-end"));
  }
  return false;
}

}  // namespace tw
