// The default handler: every exception that escapes a command or an event handler
// ends here, so nothing ever leaves a Qt event handler.
#pragma once

#include <QString>

namespace tw {

// Shows the exception being handled: an error box titled with the application
// title, one OK button, the message with the full-stop rule. The silent abort shows
// nothing. Call only inside a catch block.
void HandleCurrentException() noexcept;

// Runs a command, handing any exception to the default handler.
template <typename Fn>
void Guarded(Fn&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    HandleCurrentException();
  }
}

}  // namespace tw
