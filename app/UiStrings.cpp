#include "app/UiStrings.h"

#include <array>
#include <utility>

namespace tw {

namespace {

// The string table compiled into the program: the English set is language 2.
constexpr std::array<std::pair<int, const char*>, 3> kStringTable{{
    {2201, "Refresh list"},
    {2301, ViewImageText},
    {2412, PreviewImagesText},
}};

}  // namespace

QString LoadStringResource(int number) {
  for (const auto& [id, text] : kStringTable)
    if (id == number) return QString::fromUtf8(text);
  return QString();
}

TUiStrings LoadUiStrings(int language) {
  const int base = language * 1000;
  return {LoadStringResource(base + 201), LoadStringResource(base + 301),
          LoadStringResource(base + 412)};
}

}  // namespace tw
