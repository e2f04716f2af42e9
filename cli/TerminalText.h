// Names and messages made safe to print: a file name may hold any byte but '/' and
// NUL, and printed raw, an escape sequence recolours the terminal and a newline
// forges a whole line of a log.
#pragma once

#include <string>

namespace tw::cli {

// name as it is when every byte prints as itself; otherwise in the shell's
// quoting, as ls shows such names on a terminal: 'a'$'\n''b.gif'. Control bytes,
// DEL, C1 controls and bytes that are not UTF-8 are the ones escaped.
std::string QuoteName(const std::string& name);

// text with the same bytes written as escapes (\n, \033) but no quoting: for
// messages that carry a path inside a sentence.
std::string EscapeControls(const std::string& text);

}  // namespace tw::cli
