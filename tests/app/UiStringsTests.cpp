// The string table and the About box text.
#include <gtest/gtest.h>

#include "app/MainWindow.h"
#include "app/UiStrings.h"

namespace tw::test {
namespace {

TEST(UiStringsTest, LanguageTwoAndMissingNumbers) {
  const TUiStrings english = LoadUiStrings(2);
  EXPECT_EQ(english.refreshItem, QStringLiteral("Refresh list"));
  EXPECT_EQ(english.viewerCaption, QStringLiteral("View image"));
  EXPECT_EQ(english.previewCaption, QStringLiteral("Preview images"));
  // A language the table lacks loads empty captions, without a failure.
  const TUiStrings missing = LoadUiStrings(3);
  EXPECT_TRUE(missing.refreshItem.isEmpty());
  EXPECT_TRUE(missing.viewerCaption.isEmpty());
  EXPECT_TRUE(missing.previewCaption.isEmpty());
  EXPECT_TRUE(LoadStringResource(2202).isEmpty());
}

TEST(UiStringsTest, AboutTextHasFiveRealLines) {
  EXPECT_EQ(TForm1::AboutText().split(QLatin1Char('\n')),
            (QStringList{QStringLiteral("Tarnwick version 1.2"),
                         QStringLiteral("(c) 2003-2025 Olvenhale"),
                         QStringLiteral("https://www.olvenhale.example/"), QString(),
                         QStringLiteral("Visit web site?")}));
}

}  // namespace
}  // namespace tw::test
