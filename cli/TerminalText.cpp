#include "cli/TerminalText.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace tw::cli {

size_t Utf8Length(const std::string& text, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 1;
  uint32_t code = lead;
  if (lead < 0x80) {
    // one byte
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are no characters.
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (codePoint) *codePoint = code;
  return length;
}

namespace {

// Length of the printable UTF-8 character at text[at], or 0 when the byte there
// must be escaped (C1 controls act like the control bytes); its code point goes to
// *codePoint when asked for.
size_t PrintableLength(const std::string& text, size_t at, uint32_t* codePoint = nullptr) {
  uint32_t code = 0;
  const size_t length = Utf8Length(text, at, &code);
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return 0;
  if (codePoint) *codePoint = code;
  return length;
}

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Characters a terminal draws two columns wide (East Asian wide and full-width
// forms, emoji) and ones it draws on the character before (combining marks,
// zero-width and format characters). The main blocks, not every last one: enough
// that a line of names in any script stays within the terminal.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x26AA, 0x26AB},
    {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2757},   {0x2795, 0x2797},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};
constexpr CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0610, 0x061A},   {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x094F},   {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F},   {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], uint32_t code) {
  const auto* at = std::upper_bound(std::begin(ranges), std::end(ranges), code,
                                    [](uint32_t c, const CodeRange& r) { return c < r.first; });
  return at != std::begin(ranges) && code <= std::prev(at)->last;
}

size_t ColumnsOf(uint32_t code) {
  if (code < 0x300) return 1;
  if (InRanges(kZeroWidth, code)) return 0;
  return InRanges(kWide, code) ? 2 : 1;
}

std::string Escape(uint8_t byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      return octal;
    }
  }
}

bool AllPrintable(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t n = PrintableLength(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

std::string QuoteName(const std::string& name) {
  if (AllPrintable(name)) return name;
  std::string out;
  bool inPlain = false;
  bool inEscapes = false;
  for (size_t at = 0; at < name.size();) {
    const size_t n = PrintableLength(name, at);
    if (n == 0) {
      if (inPlain) out += '\'', inPlain = false;
      if (!inEscapes) out += "$'", inEscapes = true;
      out += Escape(static_cast<uint8_t>(name[at]));
      ++at;
      continue;
    }
    if (inEscapes) out += '\'', inEscapes = false;
    if (!inPlain) out += '\'', inPlain = true;
    // A quote inside single quotes: close, an escaped quote, open again.
    out += name[at] == '\'' ? std::string("'\\''") : name.substr(at, n);
    at += n;
  }
  if (inPlain || inEscapes) out += '\'';
  return out;
}

std::string EscapeControls(const std::string& text) {
  if (AllPrintable(text)) return text;
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t n = PrintableLength(text, at);
    if (n == 0) {
      out += Escape(static_cast<uint8_t>(text[at]));
      ++at;
    } else {
      out.append(text, at, n);
      at += n;
    }
  }
  return out;
}

size_t DisplayWidth(const std::string& text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t n = PrintableLength(text, at, &code);
    columns += n == 0 ? 1 : ColumnsOf(code);
    at += n == 0 ? 1 : n;
  }
  return columns;
}

std::string TailToWidth(const std::string& text, size_t columns) {
  // Whole characters from the start, dropped until the rest fits.
  size_t width = DisplayWidth(text);
  size_t at = 0;
  while (width > columns && at < text.size()) {
    uint32_t code = 0;
    const size_t n = PrintableLength(text, at, &code);
    width -= n == 0 ? 1 : ColumnsOf(code);
    at += n == 0 ? 1 : n;
  }
  // A mark that belongs to a dropped character is dropped with it.
  for (;;) {
    uint32_t code = 0;
    const size_t n = at < text.size() ? PrintableLength(text, at, &code) : 0;
    if (n == 0 || ColumnsOf(code) != 0) break;
    at += n;
  }
  return text.substr(at);
}

size_t TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace tw::cli
