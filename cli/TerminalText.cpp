#include "cli/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace tw::cli {

namespace {

// Length of the printable UTF-8 character at text[at], or 0 when the byte there
// must be escaped.
size_t PrintableLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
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
  // Overlong forms, surrogates and code points past Unicode are no characters;
  // C1 controls act like the control bytes.
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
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

}  // namespace tw::cli
