// The main of every window test binary: an offscreen QApplication, then the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "ui/base/kit/qt.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  return RUN_ALL_TESTS();
}
