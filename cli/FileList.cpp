/*
 * Reads a whole list of file names into memory, from a named file or from standard input. It
 * splits the text on newlines or on NUL bytes and appends each non-empty name to paths. A failure
 * comes back as one sentence in error, not as an exception.
 */
#include "cli/FileList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/TerminalText.h"
#include "raster/Errors.h"
#include "raster/FileDescriptor.h"

namespace tw::cli {

bool ReadFileList(const std::string& source, bool nulSeparated, std::vector<std::string>& paths,
                  std::string& error) {
  const bool standardInput = source == "-";
  // For standard input nothing is opened. owned wraps -1, so the descriptor that is read is not
  // owned here.
  TFileDescriptor owned(standardInput ? -1 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = standardInput ? STDIN_FILENO : owned.Get();
  const std::string named = "the file list " + (standardInput ? std::string("on standard input")
                                                              : "'" + EscapeControls(source) + "'");
  const auto fail = [&](int number) {
    error = "cannot read " + named + ": " + SystemErrorText(number);
    return false;
  };
  if (fd < 0) return fail(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is tried again rather than reported as a failure.
      if (errno == EINTR) continue;
      return fail(errno);
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  // A NUL inside a line would cut the name short at the system call: another file.
  if (!nulSeparated && text.find('\0') != std::string::npos) {
    error = named + " holds NUL bytes (use -0 for a list from find -print0)";
    return false;
  }
  const char end = nulSeparated ? '\0' : '\n';
  for (size_t at = 0; at < text.size();) {
    size_t stop = text.find(end, at);
    if (stop == std::string::npos) stop = text.size();
    // Back-to-back separators give empty spans, and those are dropped: "a\n\nb" yields a and b. A
    // last name with no separator after it is still taken.
    if (stop > at) paths.emplace_back(text, at, stop - at);
    at = stop + 1;
  }
  return true;
}

}  // namespace tw::cli
