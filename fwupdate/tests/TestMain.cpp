// The updater's tests run with one application object, offscreen, as a 32-bit process.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/module/ProcessBits.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("LC_ALL", "C", 1);  // the texts under test are the untranslated ones
  lmn45::module::DeclareProcess32Bit();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
