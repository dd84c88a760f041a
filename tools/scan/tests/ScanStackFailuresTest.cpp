// Whole scans through the whole stack (ScanStackFixture.h) that fail: a failing step says
// which and why (no scanner, paper jam, service not running), and a scanner that another client
// reads from is busy.
#include <gtest/gtest.h>

#include <sstream>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Com.h"
#include "platform/thread/Thread.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/tests/ScanStackFixture.h"

namespace lmn45::tools {
namespace {

using lmn45::halinproc::testing::RunningStack;
using lmn45::halinproc::testing::StackScanner;
using testing::ScanStack;

TEST_F(ScanStack, AFailingStepSaysWhichAndWhy) {
  std::ostringstream out, err;
  EXPECT_EQ(Scan("--mode grey", out, err), kExitDeviceFailure);
  EXPECT_NE(err.str().find("no LMN45 scanner is attached"), std::string::npos) << err.str();

  StackScanner scanner;
  Plug("STACKJAM", 3, &scanner);
  ASSERT_EQ(RunningStack::SimCtl("STACKJAM", {"jam"}), 0);
  std::ostringstream jamOut, jamErr;
  EXPECT_EQ(Scan("--mode grey --simplex", jamOut, jamErr), kExitDeviceFailure);
  EXPECT_NE(jamErr.str().find("reading page 1 failed: An item is jammed in the scanner. (driver code 2)"),
            std::string::npos)
      << jamErr.str();

  // Without the service manager no service runs and none can be started.
  stack.StopManager();
  std::ostringstream downOut, downErr;
  EXPECT_EQ(Scan("--mode grey --simplex", downOut, downErr), kExitDeviceFailure);
  EXPECT_NE(downErr.str().find("the HAL service lmn45halsvc_0000_0 of the scanner is not running"), std::string::npos)
      << downErr.str();
}

TEST_F(ScanStack, AScannerThatAnotherClientReadsFromIsBusy) {
  StackScanner scanner;
  Plug("STACKBSY", 2, &scanner);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // The other client reads a page: its read in progress keeps the scanner until it unlocks.
    _com_ptr_t<IZELHAL> other;
    ASSERT_EQ(other.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComBSTR binding(lmn45::halinproc::testing::BindingDocument(scanner.halClsid).c_str());
    BSTR xml = nullptr;
    VARIANT in, result;
    VariantInit(&in);
    VariantInit(&result);
    ASSERT_EQ(other->raw_Control(ZELHAL_CC_OPEN, binding, &xml, &in, &result), S_OK);
    LONG status = 0;
    ASSERT_EQ(other->raw_LockScanner(static_cast<LONG>(GetCurrentProcessId()), &status, 5000), S_OK);
    HostRaster raster;
    ASSERT_EQ(raster.Create(0x100000, 16), S_OK);
    _com_ptr_t<IZELModule> module(other);
    EXPECT_EQ(module->raw_Produce(raster.Blocks()), S_OK);
    std::ostringstream out, err;
    EXPECT_EQ(Scan("--mode grey --simplex", out, err), kExitDeviceFailure);
    EXPECT_NE(err.str().find("the scanner is busy"), std::string::npos) << err.str();
    EXPECT_EQ(other->raw_Control(ZELHAL_CC_CANCEL_OPERATION, nullptr, &xml, &in, &result), S_OK);
    EXPECT_EQ(other->raw_UnlockScanner(&status), S_OK);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lmn45::tools
