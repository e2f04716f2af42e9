// The default handler: every exception that escapes a command or an event handler
// ends here, so nothing ever leaves a Qt event handler.
#pragma once

#include <QString>
#include <string>

namespace tw {

// Shows the exception being handled: an error box titled with the application
// title, one OK button, the message with the full-stop rule. The silent abort shows
// nothing. Call only inside a catch block.
void HandleCurrentException() noexcept;

// The error box for a failure that concerns one file: the message with the
// full-stop rule as the box's text, the file named under it.
void ShowFileFailure(const std::string& message, const QString& file) noexcept;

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
