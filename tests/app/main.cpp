// Runs the window tests inside one QApplication.
#include <gtest/gtest.h>
#include <QApplication>

#include "app/UiHandOver.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  // Painter steps run from the event loop, as in the program.
  tw::TUiHandOver handOver;
  return RUN_ALL_TESTS();
}
