// A whole scan as lmn45scan runs it: the staged driver loaded by LoadLibraryW, a simulated
// LMN45 with sheets of the test pattern in its feeder plugged into this process, the scan job
// run to its end; every side's file exists, decodes and has the size of the page the scanner
// sent, and the session is closed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/clock/Clock.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/testing/TempRoot.h"
#include "platform/usb/UsbDevice.h"
#include "sim/model/ScannerModel.h"
#include "sim/scan/ModelPageSource.h"
#include "sim/scan/PatternCheck.h"
#include "sim/scan/TestPattern.h"
#include "sim/transport/SimDevice.h"
#include "tools/scan/DriverClient.h"
#include "tools/scan/ImageWriters.h"
#include "tools/scan/ScanJob.h"
#include "tools/scan/tests/ImageDecode.h"

namespace lmn45::tools {
namespace {

using testing::Decoded;

// One scan: the command line's choices, the sheets in the feeder and the pages that must come out.
// The optional quality also decides between .jpg and .png files.
struct ScanCase {
  const char* name;
  const char* mode;  // --mode
  bool duplex;
  unsigned resolution;
  std::optional<unsigned> jpeg;
  unsigned pages;   // --pages, 0 for all
  DWORD sheets;     // in the feeder
  unsigned expectedPages;
};

// Holds a scanner model, its plug and a loaded driver for each test. Members are destroyed in
// reverse order, so the client goes first, while the plug, the device and the staged folder that
// it works with still exist.
class ScanEndToEnd : public ::testing::TestWithParam<ScanCase> {
 protected:
  ScanEndToEnd() {
    model = std::make_shared<sim::ScannerModel>();
    auto source = std::make_unique<sim::ModelPageSource>(*model, GetParam().sheets);
    // The model takes ownership of the source; this plain pointer stays for looking up what was
    // sent, and is good only as long as the model keeps that source.
    pages = source.get();
    model->SetPageSource(std::move(source));
    device = sim::SimDevice::Create(L"SCAN0001", model);
    // The device is plugged in and its key exists before the driver is loaded, so the driver meets
    // a scanner that is already there.
    plug = std::make_unique<sim::SimInProcessPlug>(device);
    platform::pnp::EnsureDeviceKey(device->Identity());
    std::string error;
    client = DriverClient::Load(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll", error);
    // A constructor cannot stop the test, so a failed load is only recorded here and each test
    // asserts the client again before using it.
    EXPECT_NE(client, nullptr) << error;
    outDir = root.Path() + "/out";
  }

  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  platform::clock::ManualClock clock;
  std::shared_ptr<sim::ScannerModel> model;
  sim::ModelPageSource* pages = nullptr;
  std::shared_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimInProcessPlug> plug;
  std::unique_ptr<DriverClient> client;
  std::string outDir;
};

TEST_P(ScanEndToEnd, WritesEverySideAsAFileOfThePageSize) {
  const ScanCase& c = GetParam();
  ASSERT_NE(client, nullptr);
  ScanOptions options;
  std::string error;
  std::vector<std::string> args = {"--mode", c.mode, c.duplex ? "--duplex" : "--simplex", "--resolution",
                                   std::to_string(c.resolution), "--out", outDir};
  // The options go through the real parser, so the case also covers the command line. Without a
  // page count the option is left out, which means all sheets.
  if (c.jpeg) args.insert(args.end(), {"--jpeg", std::to_string(*c.jpeg)});
  if (c.pages != 0) args.insert(args.end(), {"--pages", std::to_string(c.pages)});
  ASSERT_EQ(ParseScanOptions(args, options, error), ParseResult::Ok) << error;

  std::ostringstream out, err;
  ScanJob job(*client, options, out, err);
  ASSERT_EQ(job.Run(), kExitScanned) << err.str() << out.str();
  EXPECT_EQ(job.PagesScanned(), c.expectedPages) << out.str();

  // What the scanner model was set up with, used as the yardstick for the files' sizes.
  const sim::ScanSetup& setup = pages->Pages().Setup();
  const PixelKind kind = std::string(c.mode) == "colour" ? PixelKind::Colour
                         : std::string(c.mode) == "grey" ? PixelKind::Grey
                                                         : PixelKind::LineArt;
  std::vector<std::string> expected;
  for (unsigned page = 1; page <= c.expectedPages; ++page) {
    // Both loops follow the order in which the job must list its files: page by page, front before
    // back, and for each side the image before its metadata. Page 1 front gives
    // "/page-001-front.png" and "/page-001-front.xml".
    for (DWORD side = 0; side < (c.duplex ? 2u : 1u); ++side) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "/page-%03u-%s", page, side == 0 ? "front" : "back");
      const std::string image = outDir + stem + (c.jpeg ? ".jpg" : ".png");
      expected.push_back(image);
      expected.push_back(outDir + stem + ".xml");
      SCOPED_TRACE(image);
      const std::string line = "page " + std::to_string(page) + ": " + (side == 0 ? "front " : "back ");
      EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
      if (c.jpeg) {
        const Decoded d = testing::ReadJpeg(testing::ReadFileBytes(image));
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.width, setup.pixelsPerLine);
        EXPECT_EQ(d.height, setup.linesPerSide);
        // The sheet's own picture, as the raw modes show it.
        const std::vector<BYTE> bytes = testing::ReadFileBytes(image);
        // JPEG changes pixel values a little, so the picture is compared with a tolerance of 24
        // instead of exactly. A negative answer would slip under that limit, hence the separate
        // lower bound.
        const int off = sim::PatternDifference(sim::DecodeJpeg(bytes.data(), bytes.size()), side,
                                               setup.pixelsPerLine, setup.linesPerSide, page);
        EXPECT_GE(off, 0);
        EXPECT_LE(off, 24);
        continue;
      }
      const Decoded d = testing::ReadPng(image, kind == PixelKind::Colour);
      ASSERT_TRUE(d.ok);
      // Asked for per side, as the two sides need not have the same line length.
      const DWORD bytesPerLine = pages->Pages().BytesPerLineOf(side);
      // The width follows from the raw line: 300 bytes are 100 colour pixels, 300 grey ones or
      // 2400 of line art. Bits that fill up the last byte therefore count as pixels.
      EXPECT_EQ(d.width, kind == PixelKind::Colour ? bytesPerLine / 3 : kind == PixelKind::Grey ? bytesPerLine
                                                                                                : bytesPerLine * 8);
      EXPECT_EQ(d.height, setup.linesPerSide);
      // The raw lines of the sheet in the order and on the side the scanner sent them.
      if (kind == PixelKind::LineArt || d.height == 0) continue;
      // Decoded line art has one byte a pixel and no longer matches the packed raw line, so only
      // grey and colour get here. The height of 0 is excluded because height - 1 would wrap
      // around.
      const sim::SheetFace face{page, side, setup.colour};
      // The first, the middle and the last line, for example 0, 50 and 99 of 100. A lost or
      // repeated line shifts the later ones, and sides or pages mixed up differ through the face.
      for (DWORD y : {DWORD(0), d.height / 2, d.height - 1}) {
        const std::vector<BYTE> line = sim::TestPattern::RawLines(face, y, 1, bytesPerLine);
        // A decoded line is as long as a raw one for these two kinds, so line y starts at y *
        // bytesPerLine.
        ASSERT_TRUE(std::equal(line.begin(), line.end(), d.pixels.begin() + std::ptrdiff_t(y) * bytesPerLine)) << y;
      }
    }
  }
  // Compares the order as well as the names.
  EXPECT_EQ(job.FilesWritten(), expected);
  // The folder must hold nothing beyond the listed files, such as a temporary one left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outDir)) ++files;
  EXPECT_EQ(files, expected.size());
  // Unlocked and closed: a new session opens and locks at once.
  client.reset();
  EXPECT_EQ(device->OpenChannels(), 0u);
}

// The cases combine raw and JPEG transfer, one and two sides, and a page limit below the number of
// sheets: one page of two, and two of three.
INSTANTIATE_TEST_SUITE_P(
    Scans, ScanEndToEnd,
    ::testing::Values(ScanCase{"ColourDuplexRaw", "colour", true, 150, {}, 0, 2, 2},
                      ScanCase{"GreySimplexJpeg", "grey", false, 150, 80u, 0, 2, 2},
                      ScanCase{"ColourDuplexJpegOnePage", "colour", true, 150, 60u, 1, 2, 1},
                      ScanCase{"LineArtTwoOfThreePages", "lineart", false, 300, {}, 2, 3, 2}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

class EmptyFeeder : public ScanEndToEnd {};

// Nothing is in the feeder, so the job fails at its first page. The message has to carry both the
// driver's text and its code, and the output folder that the job needed must be gone again.
TEST_P(EmptyFeeder, IsADeviceConditionWithTheDriversTextAndTheSessionIsClosed) {
  ASSERT_NE(client, nullptr);
  ScanOptions options;
  options.outDir = outDir;
  std::ostringstream out, err;
  ScanJob job(*client, options, out, err);
  EXPECT_EQ(job.Run(), kExitDeviceFailure);
  EXPECT_NE(err.str().find("reading page 1 failed: "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("(driver code 7)"), std::string::npos) << err.str();
  EXPECT_TRUE(job.FilesWritten().empty());
  EXPECT_FALSE(std::filesystem::exists(root.Path() + "/out")) << "the scan made the folder and wrote nothing into it";
  // Dropped by hand, so that the channels can be counted while the device still exists.
  client.reset();
  EXPECT_EQ(device->OpenChannels(), 0u);
}

TEST_P(EmptyFeeder, LeavesOnlyTheFoldersItMadeAndNoneThatWasThere) {
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(std::filesystem::create_directories(outDir + "/kept"));
  // The first folder exists already and must survive although it is empty; of the second, "made"
  // and "deeper" are new and must go, while "kept" stays. The trailing slash must not upset that.
  // Both jobs share one client, so the second also shows that a failed job leaves the session
  // usable.
  for (const std::string& folder : {outDir + "/kept", outDir + "/kept/made/deeper/"}) {
    SCOPED_TRACE(folder);
    ScanOptions options;
    options.outDir = folder;
    std::ostringstream out, err;
    ScanJob job(*client, options, out, err);
    EXPECT_EQ(job.Run(), kExitDeviceFailure);
  }
  EXPECT_TRUE(std::filesystem::is_directory(outDir + "/kept"));
  EXPECT_TRUE(std::filesystem::is_empty(outDir + "/kept"));
}

// These tests use only the name and the 0 sheets; their jobs run on options of their own, so the
// mode, resolution and page fields have no effect.
INSTANTIATE_TEST_SUITE_P(Scans, EmptyFeeder, ::testing::Values(ScanCase{"NoSheets", "grey", false, 150, {}, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// A lamp that warms up: the scan is tried again once a second (the test's clock) until the lamp
// is ready, or gives up after a minute with the driver's text.
class WarmingLamp : public ScanEndToEnd {
 protected:
  // Runs a complete job with a fresh set of options and hands its error output to the caller, who
  // checks the lamp messages in it; the normal output is dropped.
  int ScanOnePage(std::ostringstream& err) {
    ScanOptions options;
    options.outDir = outDir;
    options.pages = 1;
    options.replace = true;  // each try's page in place of the last one's
    std::ostringstream out;
    ScanJob job(*client, options, out, err);
    return job.Run();
  }
};

// One lamp that becomes ready in time and one that does not, on the same client, so the first wait
// must not affect the second.
TEST_P(WarmingLamp, IsWaitedForAMinuteOnceASecond) {
  ASSERT_NE(client, nullptr);
  const std::string waiting = "lmn45scan: the scanner lamp is warming up; waiting for it (up to 60 tries 1000 ms apart)\n";
  // Three refusals: the first try and two repeats fail, the third repeat succeeds. That makes
  // three waits of 1000 ms, the 3000 checked below.
  model->SetLampWarmingUp(3, 0);
  const ULONGLONG start = platform::clock::Now();
  std::ostringstream ready;
  EXPECT_EQ(ScanOnePage(ready), kExitScanned) << ready.str();
  EXPECT_GE(platform::clock::Now() - start, 3000u) << "three tries after the first, a second apart";
  EXPECT_NE(ready.str().find(waiting), std::string::npos) << ready.str();
  // The first and the last place found are the same, so the line occurs exactly once.
  EXPECT_EQ(ready.str().find(waiting), ready.str().rfind(waiting)) << "one line for the wait";
  EXPECT_TRUE(std::filesystem::exists(outDir + "/page-001-front.png"));

  // One refusal more than the 60 repeats can use up: the first try and all 60 repeats meet a cold
  // lamp, and the job gives up.
  model->SetLampWarmingUp(61, 2);
  std::ostringstream cold;
  EXPECT_EQ(ScanOnePage(cold), kExitDeviceFailure);
  // Searched as one string, so the three lines must follow each other with nothing in between.
  EXPECT_NE(cold.str().find(waiting + "lmn45scan: the lamp was still warming up after 60 tries 1000 ms apart\n"
                            "lmn45scan: reading page 1 failed: The scanner lamp is warming up. (driver code 32779)\n"),
            std::string::npos)
      << cold.str();
  client.reset();
  EXPECT_EQ(device->OpenChannels(), 0u);
}

// Only the name and the two sheets matter here; the page limit comes from ScanOnePage.
INSTANTIATE_TEST_SUITE_P(Scans, WarmingLamp, ::testing::Values(ScanCase{"TwoSheets", "grey", false, 150, {}, 0, 2, 0}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lmn45::tools
