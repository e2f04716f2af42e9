// Quoting for commands that tests run through the shell.
#pragma once

#include <string>

namespace tw::test {

// text as one shell word, whatever it holds.
inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace tw::test
