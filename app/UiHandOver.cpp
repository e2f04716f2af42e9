#include "app/UiHandOver.h"

#include <QMetaObject>

#include "raster/HandOver.h"

namespace tw {

TUiHandOver::TUiHandOver() {
  THandOverQueue& queue = THandOverQueue::Instance();
  queue.MarkUiThread();
  queue.SetWakeHandler([this] {
    // Called on the posting thread: only a queued call may reach the loop.
    QMetaObject::invokeMethod(
        &context_, [] { THandOverQueue::Instance().RunPending(); }, Qt::QueuedConnection);
  });
}

TUiHandOver::~TUiHandOver() {
  THandOverQueue::Instance().SetWakeHandler(nullptr);
}

}  // namespace tw
