// Whole scans through the whole stack (ScanStackFixture.h) that write their pages: every
// side's file holds the sheet the scanner fed, on its side and in line order, also when a page
// takes many reads or the driver adjusted the settings; two scanning processes on two scanners
// at once get each their own pages; another user than root scans through root's stack; the
// system's fixed object names, made first and held by another user, keep no scan from root's
// stack; a second scan of a held scanner is told it is in use, and a scan killed while it holds
// the scanner leaves it free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/ZelControlCodes.h"
#include "lld/driver/NamedObjectNames.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/services/Services.h"
#include "platform/services/testing/ServiceTestSupport.h"
#include "platform/sync/Sync.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/Squatter.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"
#include "tools/scan/HalScanner.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/tests/Args.h"
#include "tools/scan/tests/ImageDecode.h"
#include "tools/scan/tests/ScanStackFixture.h"

namespace lmn45::tools {
namespace {

using lmn45::halinproc::testing::RunningStack;
using testing::ScanStack;

// The files a job should have written: for each page and side the image and the metadata.
std::vector<std::string> ExpectedFiles(const std::string& dir, unsigned pages, bool duplex, bool jpeg) {
  std::vector<std::string> files;
  for (unsigned page = 1; page <= pages; ++page) {
    for (const char* side : {"front", "back"}) {
      if (!duplex && std::string(side) == "back") continue;
      char stem[32];
      std::snprintf(stem, sizeof stem, "/page-%03u-%s", page, side);
      files.push_back(dir + stem + (jpeg ? ".jpg" : ".png"));
      files.push_back(dir + stem + ".xml");
    }
  }
  return files;
}

// The image files among the files written (the background files are checked apart).
std::vector<std::string> Without(const std::vector<std::string>& files, const std::string& ending) {
  std::vector<std::string> kept;
  for (const std::string& file : files)
    if (file.size() < ending.size() || file.compare(file.size() - ending.size(), ending.size(), ending) != 0)
      kept.push_back(file);
  return kept;
}

// Checks one side's image: the sheet the scanner fed for it, its side, every line in order.
void CheckSide(const std::string& path, unsigned sheet, DWORD side, bool colour, bool jpeg) {
  SCOPED_TRACE(path);
  if (jpeg) {
    const std::vector<BYTE> bytes = testing::ReadFileBytes(path);
    const sim::DecodedImage image = sim::DecodeJpeg(bytes.data(), bytes.size());
    ASSERT_TRUE(image.ok);
    const int off = sim::PatternDifference(image, side, image.width, image.height, sheet);
    EXPECT_GE(off, 0);
    EXPECT_LE(off, 24);
    return;
  }
  const testing::Decoded d = testing::ReadPng(path, colour);
  ASSERT_TRUE(d.ok);
  ASSERT_GT(d.height, 0u);
  const DWORD bytesPerLine = d.width * (colour ? 3 : 1);
  EXPECT_EQ(sim::FirstLineOffPattern(d.pixels.data(), d.pixels.size(), bytesPerLine, side, 0), -1);
  sim::SheetFace face{};
  DWORD line = 0;
  sim::TestPattern::ReadStamp(d.pixels.data(), bytesPerLine, face, line);
  EXPECT_EQ(face.sheet, sheet);
  EXPECT_EQ(face.side, side);
  EXPECT_EQ(line, 0u);
}

TEST_F(ScanStack, WritesEverySideOfTheSheetsTheScannerFed) {
  const struct {
    const char* name;
    const char* line;
    bool duplex, colour, jpeg;
    unsigned pages;
  } cases[] = {
      {"colour duplex, raw", "--mode colour --duplex --resolution 150", true, true, false, 2},
      {"grey simplex, JPEG, one page", "--mode grey --simplex --resolution 150 --jpeg 80 --pages 1", false, false,
       true, 1},
      {"colour duplex, JPEG", "--mode colour --duplex --resolution 150 --jpeg 60 --pages 1", true, true, true, 1},
  };
  // One scanner whose feeder holds two sheets at the start of each case. The scanner numbers
  // the sheets as it feeds them: a case's first page is the sheet after the last one scanned.
  Plug("STACK001", 2);
  unsigned fed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (fed > 0) {
      ASSERT_EQ(RunningStack::SimCtl("STACK001", {"load", "2"}), 0);
    }
    std::filesystem::remove_all(outDir);
    std::ostringstream out, err;
    HostScanJob* job = nullptr;
    ASSERT_EQ(Scan(std::string(c.line) + " --scanner STACK001", out, err, &job), kExitScanned)
        << err.str() << out.str();
    EXPECT_EQ(job->PagesScanned(), c.pages);
    EXPECT_EQ(Without(job->FilesWritten(), ".background"), ExpectedFiles(outDir, c.pages, c.duplex, c.jpeg));
    for (unsigned page = 1; page <= c.pages; ++page) {
      for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "/page-%03u-%s", page, side == 0 ? "front" : "back");
        CheckSide(outDir + stem + (c.jpeg ? ".jpg" : ".png"), fed + page, side, c.colour, c.jpeg);
      }
    }
    EXPECT_NE(out.str().find("HAL service: "), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("page 1"), std::string::npos) << "progress per page on stderr: " << err.str();
    fed += c.pages;
  }
}

TEST_F(ScanStack, APageSpreadOverManyReadsComesOutWhole) {
  Plug("STACKSML", 1);
  std::ostringstream out, err;
  ScanOptions options;
  std::string error;
  ASSERT_EQ(ParseScanOptions(testing::SplitArgs("--mode grey --duplex --resolution 150 --out " + outDir), options,
                             error),
            ParseResult::Ok);
  HostScanJob job(options, out, err);
  job.SetRasterBlocks(0x8000, 4);  // far less than a page: many reads per page
  ASSERT_EQ(job.Run(), kExitScanned) << err.str();
  EXPECT_EQ(job.PagesScanned(), 1u);
  CheckSide(outDir + "/page-001-front.png", 1, 0, false, false);
  CheckSide(outDir + "/page-001-back.png", 1, 1, false, false);
}

TEST_F(ScanStack, AdjustedSettingsAreNamedAndTheScanRunsWithThem) {
  Plug("STACKADJ", 1);
  std::ostringstream out, err;
  HostScanJob* job = nullptr;
  ASSERT_EQ(Scan("--mode grey --simplex --resolution 250", out, err, &job), kExitScanned) << err.str();
  EXPECT_NE(err.str().find("the driver adjusted the settings to values the scanner allows (HAL result 12)"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("Resolutions: 250 -> 300"), std::string::npos) << err.str();
  EXPECT_EQ(job->PagesScanned(), 1u);
  CheckSide(outDir + "/page-001-front.png", 1, 0, false, false);
}

TEST_F(ScanStack, TwoScanningProcessesOnTwoScannersGetEachTheirOwnPages) {
  Plug("STACKTWA", 2);
  Plug("STACKTWB", 3);
  const std::string dirA = root.Path() + "/a", dirB = root.Path() + "/b";
  struct Run {
    int code = -1;
    std::string output;
  } a, b;
  std::thread first([&] {
    a.code = lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                        {"--scanner", "STACKTWA", "--mode", "colour", "--duplex", "--resolution", "150",
                                         "--out", dirA},
                                        a.output);
  });
  std::thread second([&] {
    b.code = lmn45::testing::RunProgram(
        "tools/scan/lmn45scan", {"--scanner", "STACKTWB", "--mode", "grey", "--simplex", "--resolution", "200", "--out", dirB},
        b.output);
  });
  first.join();
  second.join();
  ASSERT_EQ(a.code, kExitScanned) << a.output;
  ASSERT_EQ(b.code, kExitScanned) << b.output;
  EXPECT_NE(a.output.find("2 pages scanned"), std::string::npos) << a.output;
  EXPECT_NE(b.output.find("3 pages scanned"), std::string::npos) << b.output;
  for (unsigned page = 1; page <= 2; ++page) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "/page-%03u-", page);
    CheckSide(dirA + stem + "front.png", page, 0, true, false);
    CheckSide(dirA + stem + "back.png", page, 1, true, false);
  }
  for (unsigned page = 1; page <= 3; ++page) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "/page-%03u-", page);
    CheckSide(dirB + stem + "front.png", page, 0, false, false);
    EXPECT_FALSE(std::filesystem::exists(dirB + stem + "back.png"));
  }
}

// Root's manager, simulator and service run; a program of another user (nobody) scans through
// the service, its buffers in its own session; straight through the driver it is told that the
// device is not its own.
TEST_F(ScanStack, AnotherUserScansThroughRootsStack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stack as root and a scan as another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  Plug("STACKUSR", 2);
  const std::string dir = root.Path() + "/nobody";
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
  std::string output;
  const std::string scans = dir + "/scans";
  ASSERT_EQ(lmn45::testing::RunProgram(
                "tools/scan/lmn45scan",
                {"--scanner", "STACKUSR", "--mode", "colour", "--duplex", "--resolution", "150", "--out", scans}, output,
                kNobody),
            kExitScanned)
      << output;
  EXPECT_NE(output.find("2 pages scanned"), std::string::npos) << output;
  for (unsigned page = 1; page <= 2; ++page) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "/page-%03u-", page);
    CheckSide(scans + stem + "front.png", page, 0, true, false);
    CheckSide(scans + stem + "back.png", page, 1, true, false);
  }
  ASSERT_EQ(RunningStack::SimCtl("STACKUSR", {"load", "1"}), 0);
  EXPECT_EQ(lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                       {"--stack", "driver", "--scanner", "STACKUSR", "--out", dir + "/direct"}, output,
                                       kNobody),
            kExitDeviceFailure)
      << output;
  EXPECT_NE(output.find("lmn45scan: the scanner's device belongs to another user: scan through the HAL service "
                        "(--stack hal, the default), or get access to the device"),
            std::string::npos)
      << output;
}

LMN45_CHILD_VERB(squat) { return lmn45::testing::SquatAsNobody(args); }

// After a clean stop another user made the driver's device semaphore (no unit free), the
// service's power-on event (never set) and the driver's button-thread event, and holds them;
// then root's scanner service starts: root's scan gets the scanner, pages right.
TEST_F(ScanStack, FixedNamesAnotherUserMadeFirstKeepNoScanFromRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the stack as root and another user";
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  const std::wstring path = L"\\\\?\\usb#vid_2f45&pid_0145#stacksqt#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  HANDLE ready = CreateEventW(&shared, TRUE, FALSE, L"Global\\SquatReady");
  ASSERT_NE(ready, nullptr);
  lmn45::testing::Child squatter(
      {"squat", "Global\\SquatReady", "semaphore:" + platform::ToUtf8(L"Global\\LMN45LLD_" + DevicePathInstancePart(path)),
       "event:" + platform::ToUtf8(PowerOnEventName(path)), "event:" + platform::ToUtf8(ButtonThreadEventName(path))});
  const DWORD squatted = WaitForSingleObject(ready, 10000);
  CloseHandle(ready);
  ASSERT_EQ(squatted, WAIT_OBJECT_0) << "the squatter ended with " << squatter.Wait();
  Plug("STACKSQT", 2);
  std::ostringstream out, err;
  HostScanJob* job = nullptr;
  ASSERT_EQ(Scan("--mode colour --duplex --resolution 150 --scanner STACKSQT", out, err, &job), kExitScanned)
      << err.str() << out.str();
  EXPECT_NE(out.str().find(platform::ToUtf8(path)), std::string::npos) << "the scanner the names are of: " << out.str();
  EXPECT_EQ(job->PagesScanned(), 2u);
  for (unsigned page = 1; page <= 2; ++page) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "/page-%03u-", page);
    CheckSide(outDir + stem + "front.png", page, 0, true, false);
    CheckSide(outDir + stem + "back.png", page, 1, true, false);
  }
  squatter.Kill();
}

// Two clients of one service instance at once, each a process with its own object there: the
// scan job of lmn45scan (open, settings, reads) runs while this process opens the scanner and
// asks for its information document and sets its current settings again and again. The service
// takes their calls into the driver one at a time, while session events reach their scanners:
// both get their answers, the job its pages, and the service instance ends cleanly (in the
// ThreadSanitizer tree that also means that no process of the stack reported a race).
TEST_F(ScanStack, TwoClientsOfOneServiceAtOnceGetTheirAnswersAndThePagesScan) {
  halinproc::testing::StackScanner scanner;
  Plug("STACKONE", 6, &scanner);
  // Session events (the screen locked and unlocked, again and again) reach the service's
  // scanners all the while, the clients' opens among them.
  constexpr DWORD kSession = 1;
  std::atomic<bool> eventsEnd{false};
  DWORD eventsDelivered = 0;
  std::thread events([&] {
    while (!eventsEnd) {
      for (DWORD type : {DWORD{WTS_SESSION_LOCK}, DWORD{WTS_SESSION_UNLOCK}}) {
        DWORD delivered = 0;
        if (lmn45::platform::services::InjectSessionChange(type, kSession, &delivered) ==
            ERROR_SUCCESS)
          eventsDelivered += delivered;
      }
    }
  });
  struct EndEvents {
    std::atomic<bool>& end;
    std::thread& thread;
    ~EndEvents() {
      end = true;
      if (thread.joinable()) thread.join();
    }
  } endEvents{eventsEnd, events};
  const std::string dir = root.Path() + "/job";
  std::atomic<bool> jobEnded{false};
  int jobCode = -1;
  std::string jobOutput;
  std::thread job([&] {
    jobCode = lmn45::testing::RunProgram(
        "tools/scan/lmn45scan",
        {"--scanner", "STACKONE", "--mode", "grey", "--duplex", "--resolution", "150", "--pages", "3", "--out", dir},
        jobOutput);
    jobEnded = true;
  });
  struct JoinAtEnd {
    std::thread& thread;
    ~JoinAtEnd() {
      if (thread.joinable()) thread.join();
    }
  } joinAtEnd{job};
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    _com_ptr_t<IZELHAL> hal;
    ASSERT_EQ(hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(HalControl(hal.GetInterfacePtr(), ZELHAL_CC_OPEN, BindingDocument(scanner.halClsid).c_str()), S_OK);
    // Until the job has ended, and at least a few rounds after it began.
    constexpr int kLeastRounds = 4, kMostRounds = 5000;
    int rounds = 0;
    for (; rounds < kMostRounds && (rounds < kLeastRounds || !jobEnded); ++rounds) {
      std::wstring info, current;
      ASSERT_EQ(HalControl(hal.GetInterfacePtr(), ZELHAL_CC_INFO, nullptr, &info), S_OK) << "round " << rounds;
      EXPECT_NE(info.find(L"<ZELScanner"), std::wstring::npos);
      ASSERT_EQ(HalControl(hal.GetInterfacePtr(), ZELHAL_CC_GET_CURRENT, nullptr, &current), S_OK);
      ASSERT_EQ(HalControl(hal.GetInterfacePtr(), ZELHAL_CC_SET_CURRENT, current.c_str()), S_OK) << "round " << rounds;
    }
    HalControl(hal.GetInterfacePtr(), ZELHAL_CC_CLOSE, nullptr);
  }
  CoUninitialize();
  job.join();
  eventsEnd = true;
  events.join();
  EXPECT_GT(eventsDelivered, 0u) << "no session event reached the service";
  ASSERT_EQ(jobCode, kExitScanned) << jobOutput;
  EXPECT_NE(jobOutput.find("3 pages scanned"), std::string::npos) << jobOutput;
  // This process reads the next page through the same service.
  std::ostringstream out, err;
  EXPECT_EQ(Scan("--scanner STACKONE --mode grey --simplex --resolution 150 --pages 1", out, err), kExitScanned)
      << err.str();
  EXPECT_EQ(stack.Stop(), "");
}

// The sheet whose stamp a side's image carries.
unsigned SheetOf(const std::string& path, bool colour) {
  const testing::Decoded d = testing::ReadPng(path, colour);
  if (!d.ok || d.height == 0) return 0;
  sim::SheetFace face{};
  DWORD line = 0;
  sim::TestPattern::ReadStamp(d.pixels.data(), d.width * (colour ? 3 : 1), face, line);
  return face.sheet;
}

// A scan of every sheet as a process of its own, stopped (SIGSTOP) once its first page is
// written: it holds the scanner in the middle of its job for as long as the test likes.
class HoldingScan {
 public:
  HoldingScan(const std::string& stack, const std::string& serial, const std::string& dir)
      : m_dir(dir),
        m_process("tools/scan/lmn45scan", {"--stack", stack, "--scanner", serial, "--mode", "colour", "--duplex",
                                           "--resolution", "150", "--out", dir}) {}
  bool Holds() {
    for (int look = 0; look < 6000; ++look) {
      if (std::filesystem::exists(m_dir + "/page-001-back.xml")) return kill(m_process.Pid(), SIGSTOP) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Kill() { m_process.Stop(SIGKILL); }

 private:
  std::string m_dir;
  lmn45::testing::ProgramProcess m_process;
};

// A scan of one duplex page as a process: its exit code and output; the page's sides are checked.
int ScanOnePage(const std::string& stack, const std::string& serial, const std::string& dir, std::string& output) {
  const int code = lmn45::testing::RunProgram(
      "tools/scan/lmn45scan",
      {"--stack", stack, "--scanner", serial, "--mode", "colour", "--duplex", "--resolution", "150", "--pages", "1",
       "--out", dir},
      output);
  if (code == kExitScanned) {
    const unsigned sheet = SheetOf(dir + "/page-001-front.png", true);
    EXPECT_GT(sheet, 0u);
    CheckSide(dir + "/page-001-front.png", sheet, 0, true, false);
    CheckSide(dir + "/page-001-back.png", sheet, 1, true, false);
  }
  return code;
}

// Two scans of one scanner at once: the second is told that the scanner is in use, whichever
// stack either uses, while sheets wait in the feeder.
TEST_F(ScanStack, ASecondScanAtOnceIsToldTheScannerIsInUse) {
  Plug("STACKTWO", 20);
  const std::pair<const char*, const char*> cases[] = {
      {"driver", "driver"}, {"driver", "hal"}, {"hal", "driver"}, {"hal", "hal"}};
  int index = 0;
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(std::string(first) + " then " + second);
    const std::string dir = root.Path() + "/first" + std::to_string(index++);
    HoldingScan holder(first, "STACKTWO", dir);
    ASSERT_TRUE(holder.Holds());
    std::string output;
    EXPECT_EQ(ScanOnePage(second, "STACKTWO", dir + "-second", output), kExitDeviceFailure) << output;
    EXPECT_EQ(output.find("No documents"), std::string::npos) << output;
    const bool inUse = output.find("The scanner is in use by another application.") != std::string::npos ||
                       output.find("the scanner is busy") != std::string::npos;
    EXPECT_TRUE(inUse) << output;
    holder.Kill();
  }
}

// A client of the service holds the scanner without reading, and a scan through the service
// starts meanwhile: its open waits for the scanner. The holder then lets it go (its unlock and
// close reach the driver while that open waits) and the scan ends soon after, round after round.
TEST_F(ScanStack, AScanWhoseOpenWaitsForAHolderEndsSoonAfterTheHolderLetsGo) {
  using Clock = std::chrono::steady_clock;
  // Time enough for the scan's open to wait, and for the scan of its page after the let-go
  // (the sanitizers' trees run it several times slower). An open that waited out the driver's
  // 10 s time-out for the scanner would end 7 s after the let-go.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr auto kScanAfterLetGo = std::chrono::milliseconds(5000);
#else
  constexpr auto kScanAfterLetGo = std::chrono::milliseconds(1000);
#endif
  constexpr auto kHold = std::chrono::milliseconds(3000);
  halinproc::testing::StackScanner scanner;
  Plug("STACKWAI", 6, &scanner);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  struct UninitializeAtEnd {
    ~UninitializeAtEnd() { CoUninitialize(); }
  } uninitializeAtEnd;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dir = root.Path() + "/waiting" + std::to_string(round);
    _com_ptr_t<IZELHAL> holder;
    ASSERT_EQ(holder.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(HalControl(holder.GetInterfacePtr(), ZELHAL_CC_OPEN, BindingDocument(scanner.halClsid).c_str()), S_OK);
    LONG status = 0;
    ASSERT_EQ(holder->raw_LockScanner(static_cast<LONG>(getpid()), &status, 1000), S_OK);
    int code = -1;
    std::string output;
    Clock::time_point ended;
    std::thread scan([&] {
      code = lmn45::testing::RunProgram("tools/scan/lmn45scan",
                                        {"--stack", "hal", "--scanner", "STACKWAI", "--mode", "grey", "--simplex",
                                         "--resolution", "150", "--pages", "1", "--out", dir},
                                        output);
      ended = Clock::now();
    });
    std::this_thread::sleep_for(kHold);
    holder = nullptr;
    const Clock::time_point letGo = Clock::now();
    scan.join();
    ASSERT_EQ(code, kExitScanned) << output;
    EXPECT_LT(ended - letGo, kScanAfterLetGo)
        << std::chrono::duration_cast<std::chrono::milliseconds>(ended - letGo).count() << " ms after the let-go";
  }
}

// A scan through the driver killed while it holds the scanner (the service runs and keeps the
// scanner's objects open) leaves it free: the next scan through the driver and the next one
// through the service each get it and their pages.
TEST_F(ScanStack, AScannerHeldByAKilledScanIsFreeAgain) {
  Plug("STACKKIL", 20);
  int index = 0;
  for (const char* next : {"driver", "hal"}) {
    SCOPED_TRACE(std::string("then ") + next);
    const std::string dir = root.Path() + "/killed" + std::to_string(index++);
    HoldingScan holder("driver", "STACKKIL", dir);
    ASSERT_TRUE(holder.Holds());
    holder.Kill();
    std::string output;
    EXPECT_EQ(ScanOnePage(next, "STACKKIL", dir + "-next", output), kExitScanned) << output;
  }
}

// Another user writes an owner into the lock word of the power-on event's file (every local
// user may write the file of a Global object) and stays: scans through the driver and through
// the service go on, also after the writer is killed.
TEST_F(ScanStack, ALockWordAnotherUserWroteHoldsUpNoScan) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  Plug("STACKFRG", 8);
  ASSERT_EQ(chmod(root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  std::string file;
  for (const auto& entry : std::filesystem::directory_iterator(root.GlobalObjects()))
    if (entry.path().filename().string().ends_with("_ON")) file = entry.path().string();
  ASSERT_FALSE(file.empty()) << "no power-on event";
  int wrote[2];
  ASSERT_EQ(pipe(wrote), 0);
  const pid_t writer = lmn45::testing::ForkChild(SIGKILL, 65534);
  if (writer == 0) {
    // The first process of the system, as owner: it never lets go.
    const uint32_t owner = 1;
    const int fd = open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const char done = fd >= 0 && pwrite(fd, &owner, sizeof owner, 64) == sizeof owner ? 'y' : 'n';
    if (write(wrote[1], &done, 1) != 1) _exit(2);
    for (;;) pause();
  }
  ASSERT_GT(writer, 0);
  char done = 0;
  EXPECT_EQ(read(wrote[0], &done, 1), 1);
  close(wrote[0]);
  close(wrote[1]);
  EXPECT_EQ(done, 'y') << "the other user could not write the file";
  int index = 0;
  for (bool writerLives : {true, false}) {
    if (!writerLives) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
    for (const char* stack : {"driver", "hal"}) {
      SCOPED_TRACE(std::string(stack) + (writerLives ? ", the writer lives" : ", the writer killed"));
      std::string output;
      EXPECT_EQ(ScanOnePage(stack, "STACKFRG", root.Path() + "/forged" + std::to_string(index++), output),
                kExitScanned)
          << output;
    }
  }
}

}  // namespace
}  // namespace lmn45::tools
