// Names and messages made safe to print: a file name may hold any byte but '/' and
// NUL, and printed raw, an escape sequence recolours the terminal and a newline
// forges a whole line of a log.
#pragma once

#include <cstdint>
#include <string>

namespace tw::cli {

// Length of the valid UTF-8 character at text[at] (1 for a byte below 0x80), 0
// when the byte there starts none; its code point goes to *codePoint.
size_t Utf8Length(const std::string& text, size_t at, uint32_t* codePoint = nullptr);

// name as it is when every byte prints as itself; otherwise in the shell's
// quoting, as ls shows such names on a terminal: 'a'$'\n''b.gif'. Control bytes,
// DEL, C1 controls and bytes that are not UTF-8 are the ones escaped.
std::string QuoteName(const std::string& name);

// text with the same bytes written as escapes (\n, \033) but no quoting: for
// messages that carry a path inside a sentence.
std::string EscapeControls(const std::string& text);

// Columns a terminal takes to draw text (printable as QuoteName leaves it): two
// for wide characters, none for combining marks, one for anything else.
size_t DisplayWidth(const std::string& text);

// The end of text that fits in columns, cut between whole characters.
std::string TailToWidth(const std::string& text, size_t columns);

// The width of the terminal on fd, 0 when it is none or does not say.
size_t TerminalColumns(int fd);

}  // namespace tw::cli
