// The scan job's calling pattern against a scripted driver: the order of the control codes, the
// Read buffer grown on 77, sides written at their boundaries, and unlock and close after a
// failure as after success.
#include "tools/scan/ScanJob.h"

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <sstream>

#include "lld/driver/DriverCodes.h"
#include "platform/testing/ChildProgram.h"
#include "platform/testing/TempRoot.h"
#include "tools/scan/ScanProgress.h"
#include "tools/scan/StopSignals.h"

namespace lmn45::tools {
namespace {

// The settings that GET_CURRENT answers: one source with only the front side set, on a grey
// stream. By default it is also the answer after SET_CURRENT, so a job that asks for the back side
// finds it gone again, which the duplex test relies on.
const wchar_t* kCurrent =
    L"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" IsSet=\"true\">"
    L"<OperatingModes><Enum><Value IsCurrent=\"true\">Continuous</Value></Enum></OperatingModes>"
    L"<ImageSources><List><Item Name=\"ImageSource\" Type=\"Front\" ID=\"Front1\" IsSet=\"true\"><Streams><List>"
    L"<Item Name=\"Stream\" Type=\"Gray\" ID=\"Gray1\" IsSet=\"true\"/></List></Streams></Item></List></ImageSources>"
    L"</Item></List></DocumentSources></Scanner>";
// What the scanner can do: the same source plus Back1, which carries no IsSet of its own. Both
// sides offer a Gray stream and no other, so a job that asks for colour finds no stream to choose.
const wchar_t* kSupported =
    L"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"ADF\" IsSet=\"true\">"
    L"<ImageSources><List>"
    L"<Item Name=\"ImageSource\" Type=\"Front\" ID=\"Front1\" IsSet=\"true\"><Streams><List>"
    L"<Item Name=\"Stream\" Type=\"Gray\" ID=\"Gray1\" IsSet=\"true\"/></List></Streams></Item>"
    L"<Item Name=\"ImageSource\" Type=\"Back\" ID=\"Back1\"><Streams><List>"
    L"<Item Name=\"Stream\" Type=\"Gray\" ID=\"Gray2\" IsSet=\"true\"/></List></Streams></Item>"
    L"</List></ImageSources></Item></List></DocumentSources></Scanner>";

// The code is written in decimal, so 0x800C becomes 32780, the form in which the job's messages
// quote it.
std::wstring Result(DWORD code, const wchar_t* text) {
  return L"<Result><ErrorCode>" + std::to_wstring(code) + L"</ErrorCode><Description>" + text +
         L"</Description></Result>";
}

// A grey block of `lines` lines of 3 bytes of the side.
std::wstring Meta(const wchar_t* side, unsigned lines, unsigned sideLength) {
  // The format is fixed at 3 pixels of 8 bits, thus 3 bytes a line. A script entry's size must
  // therefore be 3 times its lines: 2 lines go with 6 bytes, 3 lines with 9.
  return L"<Result><Address><Side>" + std::wstring(side) + L"</Side><ScanMode>Duplex</ScanMode><NumberOfLines>" +
         std::to_wstring(lines) + L"</NumberOfLines></Address><Format><Pixels>SingleChannel</Pixels>"
         L"<Compression>None</Compression><PixelGender>BlackIsZero</PixelGender><BytesPerLine>3</BytesPerLine>"
         L"<BitsPerPixel>8</BitsPerPixel></Format><ImageDimensions><Width>3</Width><Length>" +
         std::to_wstring(sideLength) + L"</Length></ImageDimensions></Result>";
}

// One answer of FakeRead. A non-zero code makes it a failure, for which value, size and meta are
// ignored. In these scripts boundary 1 leaves the side open, 2 ends the side, 3 ends the page and
// 6 ends the job together with its last page.
struct ScriptedRead {
  DWORD code;          // 0: a block
  size_t needs;        // the buffer the block needs (77 below it)
  BYTE value;          // the block's bytes
  size_t size;
  DWORD boundary;
  std::wstring meta;
};

// Both the input and the record of a test: the test fills in reads and the switches, the two fakes
// consume the reads and append what they were called with, and the test then compares codes,
// readBuffers and what is left of reads.
struct Script {
  std::deque<ScriptedRead> reads;
  std::vector<DWORD> codes;         // control codes in calling order
  std::vector<size_t> readBuffers;  // buffer sizes that Read was given
  DWORD setCurrentCode = 0;
  const wchar_t* currentAfterSet = kCurrent;  // GET_CURRENT after SET_CURRENT
  bool scannerAttached = true;
  // Counted over all calls of Read, so a call answered with 77 and its repetition are two reads.
  size_t signalAtRead = 0;          // when not 0, the process gets SIGINT during that read (1: the first)
  std::wstring settings;            // the SET_CURRENT document
};
// The fakes are plain functions without a parameter for the test's state, so they reach the script
// through this pointer. Its own address also serves as the device handle.
Script* g_script = nullptr;

BSTR Alloc(const std::wstring& text) { return SysAllocString(text.c_str()); }

// Stands in for the driver's control entry. It notes the code before anything else, so refused
// calls are on record too, and it sets a result document on success as well as on failure.
BOOL FakeControl(void* handle, DWORD code, const wchar_t* in, BSTR* out, BYTE*, size_t, BYTE* pOut, size_t* sizeOut,
                 BSTR* result) {
  g_script->codes.push_back(code);
  DWORD answer = 0;
  switch (code) {
    case ZELLLD_CC_GET_SCANNERS:
      // No scanner is not an error of the call: the list comes back empty with code 0, and the job
      // has to notice the absent DeviceID itself.
      if (!g_script->scannerAttached) {
        *out = Alloc(L"<DeviceList ScannerModel=\"LMN45\">\r\n</DeviceList>");
        break;
      }
      *out = Alloc(L"<DeviceList ScannerModel=\"LMN45\">\r\n\t<DeviceID ID=\"0\"><![CDATA[\\\\?\\usb#vid_2f45&pid_0145#"
                   L"s1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}]]></DeviceID>\r\n</DeviceList>");
      break;
    case ZELLLD_CC_OPEN: {
      // The handle is handed out as raw bytes in the caller's buffer. FakeRead and the default
      // case below compare against the same address, which shows that the job passes on the handle
      // it got from OPEN.
      void* device = &g_script;
      std::memcpy(pOut, &device, sizeof device);
      *sizeOut = 8;
      break;
    }
    case ZELLLD_CC_GET_CURRENT:
      *out = Alloc(g_script->settings.empty() ? kCurrent : g_script->currentAfterSet);
      break;
    case ZELLLD_CC_GET_SUPPORTED:
      *out = Alloc(kSupported);
      break;
    case ZELLLD_CC_SET_CURRENT:
      // A non-empty settings also switches GET_CURRENT from kCurrent to currentAfterSet, so the
      // job's second query sees what the driver made of its request.
      g_script->settings = in;
      answer = g_script->setCurrentCode;
      break;
    // Lock, unlock, cancel and close end up here; they succeed only with the handle from OPEN.
    default:
      if (handle != &g_script) answer = 0x8003;
  }
  *result = Alloc(Result(answer, answer == 0 ? L"OK" : L"The LLD accepted the settings but adjusted."));
  // An adjusting SET_CURRENT with 0x800C returns FALSE as well, so the job has to look at the code
  // to tell an adjustment from a real failure.
  return answer == 0;
}

// Serves the scripted reads in order. An entry leaves the queue only when it is delivered, as a
// block or as its failure; a 77 keeps it for the next call.
BOOL FakeRead(void* handle, BYTE* buffer, size_t* size, BSTR* meta, DWORD* boundary) {
  g_script->readBuffers.push_back(*size);
  // A job that reads on after its script has run out gets an error here, so a missed end of job
  // shows up as a failed scan.
  if (handle != &g_script || g_script->reads.empty()) {
    *meta = Alloc(Result(0x8007, L"Wrong command sequence"));
    return FALSE;
  }
  // The signal arrives while the read is under way, yet the read still delivers its block. The job
  // can thus act on the stop only after this read.
  if (g_script->readBuffers.size() == g_script->signalAtRead) ::kill(::getpid(), SIGINT);
  ScriptedRead& r = g_script->reads.front();
  if (*size < r.needs) {
    *size = 0;
    *meta = Alloc(Result(77, L""));
    return FALSE;
  }
  // A copy, because pop_front destroys the entry that r refers to while its boundary, bytes and
  // meta are still needed.
  const ScriptedRead block = r;
  g_script->reads.pop_front();
  *boundary = block.boundary;
  if (block.code != 0) {
    *size = 0;
    *meta = Alloc(Result(block.code, L"An item is jammed in the scanner."));
    return FALSE;
  }
  std::memset(buffer, block.value, block.size);
  *size = block.size;
  *meta = Alloc(block.meta);
  return TRUE;
}

class ScanJobTest : public ::testing::Test {
 protected:
  // The script is a member, so each test starts with a fresh one. The destructor clears the
  // pointer before the members go, and no fake can reach a destroyed script.
  ScanJobTest() { g_script = &script; }
  ~ScanJobTest() override { g_script = nullptr; }

  // Takes the way of the real command line: parses the arguments, then runs a job on a client made
  // of the two fakes. The first buffer is a mere 16 bytes so that a script can force it to grow
  // with small blocks.
  int Run(const std::vector<std::string>& args, size_t firstBuffer = 16, bool progressInPlace = false) {
    ScanOptions options;
    std::string error;
    std::vector<std::string> all = args;
    // Each run writes below the test's own root, whatever the arguments say before it, as a
    // repeated option takes its last value.
    all.insert(all.end(), {"--out", root.Path()});
    EXPECT_EQ(ParseScanOptions(all, options, error), ParseResult::Ok) << error;
    DriverClient client(FakeControl, FakeRead);
    ScanJob job(client, options, out, err);
    job.SetFirstBufferSize(firstBuffer);
    job.SetProgressInPlace(progressInPlace);
    const int code = job.Run();
    // Copied out because the job ends with this method, while the tests look at the files
    // afterwards.
    files = job.FilesWritten();
    return code;
  }

  // Reads no more than the header. A missing or unreadable file gives 0 by 0, which matches no
  // expected size, so a comparison also proves that the file exists.
  std::pair<unsigned, unsigned> PngSize(const std::string& name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (root.Path() + "/" + name).c_str())) return {0, 0};
    std::pair<unsigned, unsigned> size{image.width, image.height};
    // Needed because the read is never finished; libpng would otherwise keep what the begin call
    // allocated.
    png_image_free(&image);
    return size;
  }

  ::lmn45::testing::TempRoot root;
  Script script;
  std::ostringstream out, err;
  std::vector<std::string> files;
};

TEST_F(ScanJobTest, ReadsADuplexPageWithAGrownBufferAndWritesEachSideAtItsEnd) {
  script.setCurrentCode = 0x800C;
  // Front: 2 lines, then 3 more lines that need a 32-byte buffer; back: 4 lines; the job ends.
  script.reads = {{0, 0, 1, 6, 1, Meta(L"Front", 2, 0)},
                  {0, 32, 2, 9, 2, Meta(L"Front", 3, 5)},
                  {0, 0, 3, 12, 6, Meta(L"Back", 4, 4)}};
  EXPECT_EQ(Run({"--duplex"}), kExitScanned) << err.str();
  // The second block needs 32 bytes: it is refused at 16, asked for again at 32, and the grown
  // buffer then stays for the back side. Three blocks thus take four reads.
  EXPECT_EQ(script.readBuffers, (std::vector<size_t>{16, 16, 32, 32}));
  // Reading happens between the second GET_CURRENT and UNLOCK. There is no cancel, as the last
  // block's boundary ended the job by itself.
  EXPECT_EQ(script.codes, (std::vector<DWORD>{ZELLLD_CC_GET_SCANNERS, ZELLLD_CC_OPEN, ZELLLD_CC_LOCK,
                                              ZELLLD_CC_GET_CURRENT, ZELLLD_CC_GET_SUPPORTED, ZELLLD_CC_SET_CURRENT,
                                              ZELLLD_CC_GET_CURRENT, ZELLLD_CC_UNLOCK, ZELLLD_CC_CLOSE}));
  // The driver answered 0x800C and dropped the back side: stderr says so, stdout does not.
  EXPECT_NE(err.str().find("lmn45scan: the driver adjusted the settings to values the scanner allows (driver code "
                           "32780); asked -> set:\n  ADF/Back1 ImageSource: set -> not set\n"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(out.str().find("adjusted"), std::string::npos) << out.str();
  // Progress per page and side, the last line with both sides ended.
  EXPECT_NE(err.str().find("lmn45scan: page 1 front: 2 lines\n"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("lmn45scan: page 1 front: 5 lines, back: 4 lines\n"), std::string::npos) << err.str();
  // Back1 has no IsSet in kSupported, so the attribute found here was added by the job for
  // --duplex.
  EXPECT_NE(script.settings.find(L"ID=\"Back1\" IsSet=\"true\""), std::wstring::npos) << script.settings;
  // The front's 5 lines are the 2 and 3 of its two blocks, joined in one image.
  EXPECT_EQ(PngSize("page-001-front.png"), std::make_pair(3u, 5u));
  EXPECT_EQ(PngSize("page-001-back.png"), std::make_pair(3u, 4u));
  const std::string front = root.Path() + "/page-001-front";
  const std::string back = root.Path() + "/page-001-back";
  // The front comes first since its side ended a block earlier, and each image is followed by its
  // XML file.
  EXPECT_EQ(files, (std::vector<std::string>{front + ".png", front + ".xml", back + ".png", back + ".xml"}));
  EXPECT_NE(out.str().find("page 1: front 3x5 grey written to " + front + ".png\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("1 page scanned\n"), std::string::npos);
}

TEST_F(ScanJobTest, StopsAfterTheAskedPagesByCancellingTheJob) {
  script.reads = {{0, 0, 1, 6, 3, Meta(L"Front", 2, 2)}, {0, 0, 2, 6, 3, Meta(L"Front", 2, 2)},
                  {0, 0, 3, 6, 6, Meta(L"Front", 2, 2)}};
  EXPECT_EQ(Run({"--pages", "2"}), kExitScanned) << err.str();
  // The third read is still queued: the job stopped at the boundary of page 2 without asking for
  // more. Two pages with an image and an XML file each give the 4 files below.
  EXPECT_EQ(script.reads.size(), 1u);
  EXPECT_EQ(std::vector<DWORD>(script.codes.end() - 3, script.codes.end()),
            (std::vector<DWORD>{ZELLLD_CC_CANCEL_OPERATION, ZELLLD_CC_UNLOCK, ZELLLD_CC_CLOSE}));
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(PngSize("page-002-front.png"), std::make_pair(3u, 2u));
}

// SIGINT in the middle of page 2 (in a process of its own, as the signal's note stays): the job
// is cancelled after that read, then unlocked and closed; page 1 stays, page 2 is dropped.
TEST_F(ScanJobTest, SigintInTheMiddleOfAPageCancelsTheJobAndKeepsTheWrittenPages) {
  script.reads = {{0, 0, 1, 6, 3, Meta(L"Front", 2, 2)}, {0, 0, 2, 6, 1, Meta(L"Front", 2, 4)},
                  {0, 0, 3, 6, 6, Meta(L"Front", 2, 4)}};
  script.signalAtRead = 2;
  // The child has copies of the fixture and shares only the folder on disk, so nothing it records
  // reaches the parent except its exit status.
  const pid_t child = lmn45::testing::ForkChild(SIGKILL);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Must come before the run: with the default action SIGINT would end the child at the second
    // read, before any unlock or close.
    CatchStopSignals();
    const int code = Run({});
    const std::string front = root.Path() + "/page-001-front";
    // Gathered in one value because a failed expectation in the child would not count in the
    // parent. One read is left, since the second was delivered with the signal and the third never
    // asked for.
    const bool ok =
        code == kExitStopped && script.reads.size() == 1 &&
        std::vector<DWORD>(script.codes.end() - 3, script.codes.end()) ==
            std::vector<DWORD>{ZELLLD_CC_CANCEL_OPERATION, ZELLLD_CC_UNLOCK, ZELLLD_CC_CLOSE} &&
        files == std::vector<std::string>{front + ".png", front + ".xml"} &&
        err.str().find("lmn45scan: stopped by SIGINT: the job is cancelled; 1 page written, the unfinished page 2 "
                       "dropped\n") != std::string::npos &&
        std::none_of(std::filesystem::directory_iterator(root.Path()), std::filesystem::directory_iterator(),
                     [](const auto& entry) {
                       const std::string name = entry.path().filename().string();
                       // Neither a finished file of page 2 nor a temporary one of any page may be
                       // left.
                       return name.rfind("page-002", 0) == 0 || name.find(".part") != std::string::npos;
                     });
    if (!ok)
      std::fprintf(stderr, "exit %d, %zu reads left, last code %u, %zu files\n%s", code, script.reads.size(),
                   static_cast<unsigned>(script.codes.back()), files.size(), err.str().c_str());
    std::fflush(stderr);
    // Leaves without destructors or exit handlers, so the child does not run the parent's cleanup
    // or the rest of the test program; hence the flush by hand before it.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit status means something only if no signal ended the
  // child.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(ScanJobTest, AFailedReadKeepsTheWrittenPagesPrintsTheDriversTextAndStillUnlocksAndCloses) {
  script.reads = {{0, 0, 1, 6, 3, Meta(L"Front", 2, 2)}, {2, 0, 0, 0, 6, L""}};
  EXPECT_EQ(Run({}), kExitDeviceFailure);
  // The whole text is compared, so any additional line would fail the test. The failure names page
  // 2 because the first block's boundary had already ended page 1.
  EXPECT_EQ(err.str(), "lmn45scan: page 1 front: 2 lines\n"
                       "lmn45scan: reading page 2 failed: An item is jammed in the scanner. (driver code 2)\n");
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(std::vector<DWORD>(script.codes.end() - 2, script.codes.end()),
            (std::vector<DWORD>{ZELLLD_CC_UNLOCK, ZELLLD_CC_CLOSE}));
}

// On a terminal the progress line is rewritten; a failure in the middle of a side ends it before
// its own line, and the page's file names on stdout never share a line with it.
TEST_F(ScanJobTest, AFailureOnATerminalEndsTheProgressLineFirst) {
  script.reads = {{0, 0, 1, 6, 1, Meta(L"Front", 2, 0)}, {0, 0, 1, 6, 3, Meta(L"Front", 2, 4)},
                  {0, 0, 1, 3, 1, Meta(L"Front", 1, 0)}, {2, 0, 0, 0, 6, L""}};
  EXPECT_EQ(Run({}, 16, true), kExitDeviceFailure);
  // Each rewrite starts with a carriage return and ends with the sequence that clears the rest of
  // the line. Page 1 gets its newline from the end of its side, page 2 only because the failure
  // breaks the line at 1 line.
  EXPECT_EQ(err.str(), "\rlmn45scan: page 1 front: 2 lines\x1b[K\rlmn45scan: page 1 front: 4 lines\x1b[K\n"
                       "\rlmn45scan: page 2 front: 1 line\x1b[K\n"
                       "lmn45scan: reading page 2 failed: An item is jammed in the scanner. (driver code 2)\n");
}

// A side written while the other one is still read: its file's line replaces the progress line,
// which leaves no count behind that is not a side's last.
TEST_F(ScanJobTest, OnATerminalASideWrittenLeavesNoUnfinishedCount) {
  script.reads = {{0, 0, 1, 6, 1, Meta(L"Front", 2, 4)}, {0, 0, 2, 6, 1, Meta(L"Back", 2, 4)},
                  {0, 0, 3, 6, 2, Meta(L"Front", 2, 4)}, {0, 0, 4, 6, 6, Meta(L"Back", 2, 4)}};
  EXPECT_EQ(Run({"--duplex"}, 16, true), kExitScanned) << err.str();
  // The third block ends the front, so the line is redrawn with 4 and 2 lines and then blanked to
  // make room for the file's line on stdout. The last block draws it afresh and, with both sides
  // ended, closes it.
  EXPECT_EQ(err.str(), "\rlmn45scan: page 1 front: 2 lines\x1b[K"
                       "\rlmn45scan: page 1 front: 2 lines, back: 2 lines\x1b[K"
                       "\rlmn45scan: page 1 front: 4 lines, back: 2 lines\x1b[K\r\x1b[K"
                       "\rlmn45scan: page 1 front: 4 lines, back: 4 lines\x1b[K\n");
}

TEST_F(ScanJobTest, ABufferThatCannotGrowFurtherEndsTheScan) {
  // One byte more than the largest buffer. Starting at half of that, the job doubles once, gets 77
  // again and gives up instead of asking for a still larger one.
  script.reads = {{0, ScanJob::kMaxBuffer + 1, 1, 6, 6, Meta(L"Front", 2, 2)}};
  EXPECT_EQ(Run({}, ScanJob::kMaxBuffer / 2), kExitDeviceFailure);
  EXPECT_EQ(script.readBuffers, (std::vector<size_t>{ScanJob::kMaxBuffer / 2, ScanJob::kMaxBuffer}));
  EXPECT_NE(err.str().find("(driver code 77)"), std::string::npos) << err.str();
  EXPECT_EQ(script.codes.back(), ZELLLD_CC_CLOSE);
}

TEST_F(ScanJobTest, SettingsThatTheScannerCannotTakeAreAUsageFailureBeforeAnyRead) {
  EXPECT_EQ(Run({"--mode", "colour"}), kExitUsage);
  EXPECT_EQ(err.str(), "lmn45scan: cannot set up the scan: the image source Front1 has no Color stream\n");
  EXPECT_TRUE(script.readBuffers.empty());
  // The lock precedes the queries for the settings, so even a refusal before the first read has to
  // give the scanner back.
  EXPECT_EQ(std::vector<DWORD>(script.codes.end() - 2, script.codes.end()),
            (std::vector<DWORD>{ZELLLD_CC_UNLOCK, ZELLLD_CC_CLOSE}));
}

TEST_F(ScanJobTest, NoScannerAttachedIsADeviceFailureWithoutAnOpen) {
  script.scannerAttached = false;
  EXPECT_EQ(Run({}), kExitDeviceFailure);
  EXPECT_EQ(err.str(), "lmn45scan: no LMN45 scanner is attached: plug it in (a simulated one: start "
                       "build/plain/sim/daemon/lmn45sim &, or run lmn45simctl replug when its cable is pulled)\n");
  // Nothing was opened or locked, so nothing may be unlocked or closed either.
  EXPECT_EQ(script.codes, std::vector<DWORD>{ZELLLD_CC_GET_SCANNERS});
}

// The progress lines of a duplex page whose sides alternate, written to a log (one line at a
// side's start, at each further quarter of it and at its end) and rewritten on a terminal.
TEST(ScanProgress, WritesEachSideOfThePageAtItsStartQuartersAndEnd) {
  struct Step {
    const char* side;
    size_t lines;
    bool ended;
    const char* logged;  // "" when the log gets no line
  };
  // With 100 lines the quarters lie at 25, 50 and 75. Both sides at 20 pass none and log nothing;
  // the back's jump from 20 to 60 passes two but gives one line. The front's 25 then shows the
  // back's 20, a count kept although it was not logged.
  const Step steps[] = {
      {"front", 10, false, "page 1 front: 10 of 100 lines"},
      {"back", 10, false, "page 1 front: 10 of 100 lines, back: 10 of 100 lines"},
      {"front", 20, false, ""},
      {"back", 20, false, ""},
      {"front", 25, false, "page 1 front: 25 of 100 lines, back: 20 of 100 lines"},
      {"back", 60, false, "page 1 front: 25 of 100 lines, back: 60 of 100 lines"},
      {"front", 74, false, "page 1 front: 74 of 100 lines, back: 60 of 100 lines"},
      {"front", 100, true, "page 1 front: 100 of 100 lines, back: 60 of 100 lines"},
      {"back", 100, true, "page 1 front: 100 of 100 lines, back: 100 of 100 lines"},
  };
  std::ostringstream log, terminal, expectedLog, expectedTerminal;
  ScanProgress toLog(log, false), toTerminal(terminal, true);
  for (const Step& step : steps) {
    SideProgress p;
    p.page = 1;
    p.side = step.side;
    p.lines = step.lines;
    p.expected = 100;
    p.ended = step.ended;
    toLog.Update(p);
    toTerminal.Update(p);
    if (*step.logged != 0) expectedLog << "lmn45scan: " << step.logged << "\n";
  }
  EXPECT_EQ(log.str(), expectedLog.str());
  // The terminal's line is rewritten at every step and ended once both sides ended.
  const std::string shown = terminal.str();
  // One carriage return for each of the 9 steps, including the two that the log leaves out.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 9);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
  EXPECT_EQ(shown.substr(shown.rfind('\r') + 1),
            "lmn45scan: page 1 front: 100 of 100 lines, back: 100 of 100 lines\x1b[K\n");
}

TEST(ScanProgress, JpegSidesCountBytesUntilTheirEndAndANewPageStartsANewLine) {
  struct Case {
    SideProgress progress;
    const char* text;
  };
  // In order: JPEG data before the side's end, where only bytes are shown; the same side ended,
  // with its lines as well; and uncompressed lines with a known total.
  const Case cases[] = {
      {{2, "front", 0, 0, 4096, true, false}, "page 2 front: 4096 bytes of JPEG data"},
      {{2, "front", 1760, 0, 90000, true, true}, "page 2 front: 1760 lines in 90000 bytes of JPEG data"},
      {{3, "both sides", 40, 3520, 0, false, false}, "page 3 both sides: 40 of 3520 lines"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanProgress::Text({c.progress}), c.text);
  std::ostringstream terminal;
  ScanProgress progress(terminal, true);
  progress.Update(cases[0].progress);
  // Page 2 never ended, so it is the change of page that puts the newline after its line.
  progress.Update(cases[2].progress);
  EXPECT_EQ(terminal.str(), "\rlmn45scan: page 2 front: 4096 bytes of JPEG data\x1b[K\n"
                            "\rlmn45scan: page 3 both sides: 40 of 3520 lines\x1b[K");
  progress.Break();
  // The second call has no open line to end and must add nothing: of the 2 newlines, one comes
  // from the change of page and one from the first Break.
  progress.Break();
  const std::string shown = terminal.str();
  EXPECT_EQ(shown.back(), '\n');
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2);
}

}  // namespace
}  // namespace lmn45::tools
