// The fixture of the COM tests: a test in the multithreaded apartment with a fresh staged root of
// its own.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/testing/TempRoot.h"

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
};
