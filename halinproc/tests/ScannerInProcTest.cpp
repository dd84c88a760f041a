// The in-process HAL's logic in a process that has not loaded lmn45halinproc.dll: without the
// module's path there is no plug-in path, and DLLPath says so.
#include <gtest/gtest.h>

#include "halinproc/ZELHALScannerInProc.h"
#include "platform/testing/TempRoot.h"

namespace {

TEST(ScannerInProc, DllPathFailsWithoutTheModulesPath) {
  lmn45::testing::TempRoot root;
  CZELHALScannerInProc scanner;
  BSTR kept = SysAllocString(L"kept");
  BSTR path = kept;
  EXPECT_TRUE(FAILED(scanner.raw_DLLPath(&path)));
  EXPECT_EQ(path, kept) << "the out-parameter is left as it was";
  SysFreeString(kept);
}

}  // namespace
