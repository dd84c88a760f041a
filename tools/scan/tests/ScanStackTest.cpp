// Whole scans through the whole stack, as lmn45scan runs them by default: the service control
// manager and simulated scanners as processes of the test's root, each scanner's HAL service
// instance installed and started by the device installation, the in-process HAL in the
// scanning process. Every side's file holds the sheet the scanner fed, on its side and in line
// order; a failing step says which (no scanner, service not running, scanner busy, paper
// jam); two scanning processes on two scanners at once get each their own pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "halinproc/InProcIds.h"
#include "halinproc/testing/RunningStack.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELModule.h"
#include "platform/com/Com.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"
#include "tools/scan/HostRaster.h"
#include "tools/scan/HostScanJob.h"
#include "tools/scan/ScanOptions.h"
#include "tools/scan/tests/Args.h"
#include "tools/scan/tests/ImageDecode.h"

namespace lmn45::tools {
namespace {

using lmn45::halinproc::testing::RunningStack;
using lmn45::halinproc::testing::StackScanner;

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

// Checks one side's image: the sheet of the page, its side, every line in order.
void CheckSide(const std::string& path, unsigned page, DWORD side, bool colour, bool jpeg) {
  SCOPED_TRACE(path);
  if (jpeg) {
    const std::vector<BYTE> bytes = testing::ReadFileBytes(path);
    const sim::DecodedImage image = sim::DecodeJpeg(bytes.data(), bytes.size());
    ASSERT_TRUE(image.ok);
    const int off = sim::PatternDifference(image, side, image.width, image.height, page);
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
  EXPECT_EQ(face.sheet, page);
  EXPECT_EQ(face.side, side);
  EXPECT_EQ(line, 0u);
}

class ScanStack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stack.Started()); }
  void Plug(const std::string& serial, unsigned sheets, StackScanner* scanner = nullptr) {
    StackScanner plugged;
    std::string error;
    ASSERT_TRUE(stack.Plug(serial, {"--sheets", std::to_string(sheets)}, &plugged, &error)) << error;
    if (scanner) *scanner = plugged;
  }
  int Scan(const std::string& line, std::ostringstream& out, std::ostringstream& err, HostScanJob** job = nullptr) {
    ScanOptions options;
    std::string error;
    EXPECT_EQ(ParseScanOptions(testing::SplitArgs(line + " --out " + outDir), options, error), ParseResult::Ok)
        << error;
    m_job = std::make_unique<HostScanJob>(options, out, err);
    if (job) *job = m_job.get();
    return m_job->Run();
  }

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  RunningStack stack;
  std::string outDir = root.Path() + "/out";
  std::unique_ptr<HostScanJob> m_job;
};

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
  unsigned serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A scanner of its own with two sheets, so that every case starts at sheet 1.
    Plug("STACK00" + std::to_string(++serial), 2);
    std::filesystem::remove_all(outDir);
    std::ostringstream out, err;
    HostScanJob* job = nullptr;
    ASSERT_EQ(Scan(std::string(c.line) + " --scanner STACK00" + std::to_string(serial), out, err, &job),
              kExitScanned)
        << err.str() << out.str();
    EXPECT_EQ(job->PagesScanned(), c.pages);
    EXPECT_EQ(Without(job->FilesWritten(), ".background"), ExpectedFiles(outDir, c.pages, c.duplex, c.jpeg));
    for (unsigned page = 1; page <= c.pages; ++page) {
      for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "/page-%03u-%s", page, side == 0 ? "front" : "back");
        CheckSide(outDir + stem + (c.jpeg ? ".jpg" : ".png"), page, side, c.colour, c.jpeg);
      }
    }
    EXPECT_NE(out.str().find("HAL service: "), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("page 1"), std::string::npos) << "progress per page on stderr: " << err.str();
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

}  // namespace
}  // namespace lmn45::tools
