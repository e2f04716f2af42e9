// Serves the core's hand-over queue from Qt's event loop: steps that painter
// threads post run on this thread as soon as the loop gets to them.
#pragma once

#include <QObject>

namespace tw {

class TUiHandOver {
 public:
  // Marks the calling thread (the one running the QApplication) as the
  // user-interface thread and installs the wake handler.
  TUiHandOver();
  // Removes the wake handler. Destroy only after every painter has ended (the
  // windows stop theirs when they go).
  ~TUiHandOver();
  TUiHandOver(const TUiHandOver&) = delete;
  TUiHandOver& operator=(const TUiHandOver&) = delete;

 private:
  // Context of the queued calls: those still pending are dropped with it.
  QObject context_;
};

}  // namespace tw
