// Whole scans through the whole stack (ScanStackFixture.h) that fail: a failing step says
// which and why in words (no scanner, paper jam, a service that ends during the read, service
// not running) and leaves no --out folder it made; a warming lamp is waited for; and a scanner
// that another client reads from is busy.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Com.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/TestPoint.h"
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
  EXPECT_NE(err.str().find("lmn45scan: no LMN45 scanner is attached: plug it in (a simulated one: start "
                           "build/plain/sim/daemon/lmn45sim &, or run lmn45simctl replug when its cable is pulled); "
                           "the service manager of the root runs\n"),
            std::string::npos)
      << err.str();

  StackScanner scanner;
  Plug("STACKJAM", 3, &scanner);
  ASSERT_EQ(RunningStack::SimCtl("STACKJAM", {"jam"}), 0);
  std::ostringstream jamOut, jamErr;
  EXPECT_EQ(Scan("--mode grey --simplex", jamOut, jamErr), kExitDeviceFailure);
  EXPECT_NE(jamErr.str().find("reading page 1 failed: An item is jammed in the scanner. (driver code 2)"),
            std::string::npos)
      << jamErr.str();
  EXPECT_FALSE(std::filesystem::exists(outDir)) << "the scan made the folder and wrote nothing into it";

  // A lamp that warms up for the next two scans is waited for; the scan then goes on.
  ASSERT_EQ(RunningStack::SimCtl("STACKJAM", {"warm-lamp", "2"}), 0);
  std::ostringstream lampOut, lampErr;
  EXPECT_EQ(Scan("--mode grey --simplex --pages 1", lampOut, lampErr, nullptr,
                 [](HostScanJob& job) { job.SetLampRetry(1); }),
            kExitScanned)
      << lampErr.str();
  const std::string waiting = "lmn45scan: the scanner lamp is warming up; waiting for it (up to 60 tries 1 ms apart)\n";
  EXPECT_NE(lampErr.str().find(waiting), std::string::npos) << lampErr.str();
  EXPECT_EQ(lampErr.str().find(waiting), lampErr.str().rfind(waiting)) << "one line for the wait";
  EXPECT_TRUE(std::filesystem::exists(outDir + "/page-001-front.png"));
  std::filesystem::remove_all(outDir);

  // The service instance dies in the middle of the page (killed while the job waits between
  // two reads of it): the read's failure says so in words.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceW(manager, scanner.serviceName.c_str(), SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  unsigned produced = 0;
  bool stopped = false;
  platform::SetTestPointHandler([&](const char* point) {
    if (std::string(point) != "HostScanJob.Produce" || ++produced != 2) return;
    SERVICE_STATUS_PROCESS process{};
    DWORD needed = 0;
    stopped = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process), sizeof process,
                                   &needed) &&
              process.dwProcessId != 0 && kill(static_cast<pid_t>(process.dwProcessId), SIGKILL) == 0 &&
              lmn45::testing::WaitForState(service, SERVICE_STOPPED);
  });
  std::ostringstream endOut, endErr;
  EXPECT_EQ(Scan("--mode grey --simplex", endOut, endErr, nullptr,
                 [](HostScanJob& job) { job.SetRasterBlocks(0x8000, 4); }),
            kExitDeviceFailure);
  platform::SetTestPointHandler({});
  EXPECT_TRUE(stopped);
  EXPECT_NE(endErr.str().find("lmn45scan: reading page 1 failed: the HAL service ended during the read (HAL result "
                              "0x80010108)\n"),
            std::string::npos)
      << endErr.str();
  // Started again, the instance ends cleanly with the stack.
  EXPECT_TRUE(StartServiceW(service, 0, nullptr) && lmn45::testing::WaitForState(service, SERVICE_RUNNING));
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  // Without the service manager no service runs and none can be started.
  stack.StopManager();
  std::ostringstream downOut, downErr;
  EXPECT_EQ(Scan("--mode grey --simplex", downOut, downErr), kExitDeviceFailure);
  EXPECT_NE(downErr.str().find("the HAL service lmn45halsvc_0000_0 of the scanner is not running"), std::string::npos)
      << downErr.str();
  EXPECT_NE(downErr.str().find(": no service manager runs in the root " + root.Path() +
                               ": start it (build/plain/platform/services/lmn45scm &)"),
            std::string::npos)
      << downErr.str();
}

// A root that the staged drive tree was not copied into (or a mistyped LMN45_ROOT), a root
// where nothing runs, and a scanner plugged into a root whose service manager does not run:
// each is named with what to do.
TEST(ScanRoot, AnEmptyRootOrAStoppedManagerIsNamedWithWhatToDo) {
  {
    lmn45::testing::TempRoot empty;
    for (const char* stack : {"hal", "driver"}) {
      SCOPED_TRACE(stack);
      std::string output;
      EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan", {"--stack", stack, "--out", empty.Path() + "/out"},
                                           output),
                kExitLocalFailure);
      EXPECT_NE(output.find("lmn45scan: the root " + empty.Path() +
                            " has no staged drive tree; make one with: mkdir -p " +
                            empty.Path() + " && cp -a build/plain/stage/. " + empty.Path() + "/"),
                std::string::npos)
          << output;
    }
  }
  lmn45::testing::TempRoot staged(lmn45::testing::TempRoot::Staged);
  // Nothing runs: the line says what to start, the scanner and the manager.
  std::string nothing;
  EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                       {"--scanner", "NOMANAGR", "--out", staged.Path() + "/out"}, nothing),
            kExitDeviceFailure);
  EXPECT_NE(nothing.find("lmn45scan: no LMN45 scanner of serial number NOMANAGR is attached: plug it in (a simulated "
                         "one: start build/plain/sim/daemon/lmn45sim --serial NOMANAGR &, or run lmn45simctl --serial "
                         "NOMANAGR replug when its cable is pulled); no service manager runs in the root " +
                         staged.Path() + ": start it (build/plain/platform/services/lmn45scm &), which installs and "
                         "starts the scanner's HAL service\n"),
            std::string::npos)
      << nothing;
  lmn45::testing::ProgramProcess simulator("sim/daemon/lmn45sim", {"--serial", "NOMANAGR", "--sheets", "1"});
  ASSERT_EQ(simulator.ReadLine(), "ready NOMANAGR");
  std::string output;
  EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan", {"--out", staged.Path() + "/out"}, output),
            kExitDeviceFailure);
  EXPECT_NE(output.find(" is not installed: no service manager runs in the root " + staged.Path() +
                        ": start it (build/plain/platform/services/lmn45scm &), which installs and starts the "
                        "scanner's HAL service\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(simulator.Stop(SIGTERM), 0);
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
