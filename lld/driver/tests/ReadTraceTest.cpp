// The trace lines of the exports and the device handlers: inputs at entry, outputs and result at exit.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/diag/DiagSink.h"
#include "common/log/testing/FakeLog.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ModuleControl.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/tests/DriverFixture.h"
#include "platform/base/Bstr.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::FakeLog;
using lmn45::testing::PublishedLog;

// An OPEN attaches the module's log afresh; the Read after it is traced and logged.
TEST(ReadTrace, EntryInputsOutputsAndResultOfARefusedReadAfterAnOpen) {
  lmn45::testing::TempRoot root;
  BYTE handle[4] = {};
  size_t handleSize = sizeof handle;  // too small: refused before any device work
  BSTR openResult = nullptr;
  // The refused OPEN matters only for its side effect on the log, so its document is freed unread.
  EXPECT_FALSE(ControlImpl(nullptr, ZELLLD_CC_OPEN, L"no device", nullptr, nullptr, 0, handle, &handleSize,
                           &openResult));
  SysFreeString(openResult);
  // The order counts: the sink thread is stopped and the flags are set before the fake log is
  // published, and only then comes the call whose lines are checked.
  StopDiagSinkThread();

  FakeLog log;
  log.SetFlags(L"LMN45 LLD API", LEC_ERROR | LEC_INFO);
  log.SetFlags(L"LMN45 LLD API.Data", LEC_INFO);
  PublishedLog published(&log);

  // The 7, the size 16 and the boundary 3 are markers. They come back in the exit line below,
  // which shows that a refused read leaves the caller's values as they were.
  BYTE buffer[16] = {7};
  size_t size = sizeof buffer;
  BSTR meta = nullptr;
  DWORD boundary = 3;
  EXPECT_FALSE(ReadImpl(nullptr, buffer, &size, &meta, &boundary));
  ASSERT_NE(meta, nullptr);

  // 32771 in the document and 8003 in the trace are the same code, decimal here and hexadecimal
  // there.
  const std::wstring result = L"<Result><ErrorCode>32771</ErrorCode><Description>"
                              L"An invalid device handle has been passed to the LLD.</Description></Result>";
  EXPECT_EQ(std::wstring(meta), result);
  std::vector<std::wstring> texts = log.Texts();
  SysFreeString(meta);

  // Compares whole lines, so extra text before or after the expected words counts as a miss.
  auto has = [&](const std::wstring& text) {
    for (const std::wstring& t : texts)
      if (t == text) return true;
    return false;
  };
  // For a line that contains the buffer's address, which differs from run to run.
  auto startsWith = [&](const std::wstring& prefix) {
    for (const std::wstring& t : texts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has(L"Read Entered."));
  EXPECT_TRUE(startsWith(L"Read: pvDevHandle = 0x0, pbyBufferOut = 0x"));
  EXPECT_TRUE(has(L"Read: *pbyBufferOut = 7, *pstActualSizeOut = 16, *pstrMetaOut = \r\n" + result +
                  L"\r\n, *pdwBoundary = 3"));
  // The trace pads the code with blanks to eight places, so the number of spaces is part of the
  // expected text.
  EXPECT_TRUE(has(L"Read Exited: (0x    8003)"));
  EXPECT_TRUE(has(L"Read failed because pvDevHandle = NULL"));
}

// The handlers' own trace lines: the inputs at entry, the outputs and the result at exit, under
// the device class's feature names and, for Control, the module's.
class HandlerTraceTest : public lmn45::driver::testing::DriverFixture {
 protected:
  // Puts an address through the driver's own TraceAddress and prints it in upper case without 0x,
  // so that an expected line carries the same digits as the logged one.
  static std::wstring Hex(const void* address) {
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"%X", TraceAddress(address));
    return text;
  }
  // Opens and locks the device, then logs into `log` from here on.
  void* OpenTraced() {
    // Open and lock run before the log is published, so their lines do not mix with those of the
    // handlers under test.
    void* handle = Open();
    EXPECT_TRUE(Lock(handle, 0).ok);
    StopDiagSinkThread();
    for (const wchar_t* feature : {L"ZEL LMN45 LLD", L"ZEL LMN45 LLD.Data", L"LMN45 LLD API", L"LMN45 LLD API.Data"}) {
      log.SetFlags(feature, LEC_ERROR | LEC_INFO);
    }
    published = std::make_unique<PublishedLog>(&log);
    return handle;
  }
  // Unpublishes before the fixture closes the device.
  void TearDown() override { published.reset(); }

  // A logged line equal to `text`, where "{addr}" in it stands for any hexadecimal address (of
  // a copy the dispatch makes for the handler).
  bool Has(const std::wstring& text) const {
    // Splits the expected line at the mark: "pulState = 0x{addr}, strButton" gives a head ending
    // in "0x" and a tail starting at the comma. Only the first mark is a wildcard; a second one
    // would be compared literally.
    const size_t mark = text.find(L"{addr}");
    for (const std::wstring& t : log.Texts()) {
      if (mark == std::wstring::npos) {
        if (t == text) return true;
        continue;
      }
      const std::wstring head = text.substr(0, mark);
      // Six is the length of "{addr}".
      const std::wstring tail = text.substr(mark + 6);
      // The length test comes first. It demands at least one character between head and tail, so
      // the two cannot overlap in a short line and the length of the middle part below cannot wrap
      // below zero.
      if (t.size() <= head.size() + tail.size() || t.rfind(head, 0) != 0 ||
          t.compare(t.size() - tail.size(), tail.size(), tail) != 0) {
        continue;
      }
      const std::wstring middle = t.substr(head.size(), t.size() - head.size() - tail.size());
      // Lower-case digits would not match, in keeping with the upper-case form that Hex produces.
      if (middle.find_first_not_of(L"0123456789ABCDEF") == std::wstring::npos) return true;
    }
    return false;
  }
  // Serves lines that end in a whole document, where only the start can be known in advance.
  bool HasPrefix(const std::wstring& prefix) const {
    for (const std::wstring& t : log.Texts())
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Declared before the object that publishes it, so it is destroyed after it; otherwise the
  // driver could log into an object already gone.
  FakeLog log;
  std::unique_ptr<PublishedLog> published;
};

TEST_F(HandlerTraceTest, InputsOutputsAndResults) {
  void* handle = OpenTraced();
  const std::wstring button3 = L"/Scanner/Buttons/List/Item[@ID=\"Button3\"]";
  const std::wstring segment = L"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
  const std::wstring lamp = L"//Controls//Item[@Type=\"Lamp\"]";
  const std::wstring cover = L"//Sensors//Item[@ID=\"Cover1\"]";
  const std::wstring jams = L"/ZELScanner/ADFJamCount";
  const std::wstring firmware = L"<Firmware/>";
  DWORD state = 7;
  size_t stateSize = sizeof state;
  // These have names of their own because their addresses, not only their values, appear in the
  // expected lines.
  DWORD ten = 10, one = 1, five = 5;
  BYTE image[100] = {};
  size_t imageSize = sizeof image;
  BSTR out = nullptr;
  BSTR result = nullptr;
  // Makes one call through the export's implementation. The size is reset each time because the
  // call may overwrite it, and an empty input is passed as null. Both strings are freed and
  // cleared, so the next call starts from null and nothing is freed twice. Their contents are lost
  // here, which is why the cases look only at the log.
  auto control = [&](DWORD code, const std::wstring& in, BYTE* pIn, size_t sizeIn, BYTE* pOut, size_t* sizeOut) {
    stateSize = sizeof state;
    ControlImpl(handle, code, in.empty() ? nullptr : in.c_str(), &out, pIn, sizeIn, pOut, sizeOut, &result);
    SysFreeString(out);
    SysFreeString(result);
    out = result = nullptr;
  };
  auto* pState = reinterpret_cast<BYTE*>(&state);
  // The expected lines are built before any call runs, so they may hold addresses and fixed values
  // but nothing a call produces. An input pointer reaches the handler unchanged and is matched
  // exactly with Hex, while the state pointer is that of a copy and needs the wildcard. Refusals
  // are covered too: the value 10 for the segment and 5 for the jam counter both end in 8006, and
  // a missing input ends in 8005, which is 32773.
  const struct {
    const char* name;
    std::function<void()> call;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"PollButton",
       [&] { control(ZELLLD_CC_POLL_BUTTON, button3, nullptr, 0, pState, &stateSize); },
       {L"PollButton Entered.", L"PollButton: pulState = 0x{addr}, strButton = " + button3,
        L"PollButton: *pulState = 0", L"PollButton Exited: (0x       0)"}},
      {"PollSensor",
       [&] { control(ZELLLD_CC_POLL_SENSOR, cover, nullptr, 0, pState, &stateSize); },
       {L"PollSensor: pulState = 0x{addr}, strSensor = " + cover, L"PollSensor Exited: (0x       0)"}},
      {"GetIndicator",
       [&] { control(ZELLLD_CC_GET_INDICATOR, segment, nullptr, 0, pState, &stateSize); },
       {L"GetIndicator: pOut = 0x{addr}, pstActualSizeOut = 0x" + Hex(&stateSize) +
            L", strIndicator = " + segment,
        L"GetIndicator Exited: (0x       0)"}},
      {"SetIndicatorAboveTheLargestValue",
       [&] { control(ZELLLD_CC_SET_INDICATOR, segment, reinterpret_cast<BYTE*>(&ten), 4, nullptr, nullptr); },
       {L"SetIndicator: pIn = 0x" + Hex(&ten) + L", stSizeIn = 4, strIndicator = " + segment,
        L"SetIndicator Exited: (0x    8006)"}},
      {"ExecControl",
       [&] { control(ZELLLD_CC_EXEC_CONTROL, lamp, reinterpret_cast<BYTE*>(&one), 4, nullptr, nullptr); },
       {L"ExecControl: pIn = 0x" + Hex(&one) + L", stSizeIn = 0x4, strControl = " + lamp,
        L"ExecControl Exited: (0x       0)"}},
      {"ResetScannerCounterToFive",
       [&] { control(ZELLLD_CC_RESET_SCANNER_COUNTER, jams, reinterpret_cast<BYTE*>(&five), 4, nullptr, nullptr); },
       {L"ResetScannerCounter: pIn = 0x" + Hex(&five) + L", stSizeIn = 0x4, strCounter = " + jams,
        L"ResetScannerCounter Exited: (0x    8006)"}},
      {"WriteFirmwareWithoutParts",
       [&] { control(ZELLLD_CC_WRITE_FIRMWARE, firmware, image, sizeof image, nullptr, nullptr); },
       {L"WriteFirmware: pIn = 0x" + Hex(image) + L", stSizeIn = 100, strFirmware = " + firmware,
        L"WriteFirmware Exited: (0x    8006)"}},
      {"GetScannerSupportedString",
       [&] { control(ZELLLD_CC_GET_SUPPORTED, L"", nullptr, 0, nullptr, nullptr); },
       {L"GetScannerSupportedString: pstrOut = 0x" + Hex(&out), L"GetScannerSupportedString Exited: (0x       0)",
        L"Control Exited: (0x       0)"}},
      {"DispatchOfExecControl",
       [&] { control(ZELLLD_CC_EXEC_CONTROL, lamp, reinterpret_cast<BYTE*>(&one), 4, nullptr, nullptr); },
       {L"DoControlCode: dwControlCode = " + std::to_wstring(static_cast<int>(ZELLLD_CC_EXEC_CONTROL)),
        L"DoControlCode Exited: (0x       0)"}},
      {"GetFirmwareVersion",
       [&] { control(ZELLLD_CC_GET_FIRMWARE_VERSION, L"", nullptr, 0, nullptr, nullptr); },
       {L"GetFirmwareVersion: pstrOut = 0x" + Hex(&out), L"GetFirmwareVersion Exited: (0x       0)"}},
      {"GetBackgroundDataBeforeAScan",
       [&] { control(ZELLLD_CC_GET_BACKGROUND_DATA, L"", image, sizeof image, image, &imageSize); },
       {L"GetBackgroundData: pOut = 0x" + Hex(image) + L", *pstOutBuffSize = 100",
        L"GetBackgroundData Exited: (0x    8007)"}},
      {"SessionStateChangedByAnotherEvent",
       [&] { control(ZELLLD_CC_SESSION_STATE_CHANGED, L"", reinterpret_cast<BYTE*>(&one), 4, nullptr, nullptr); },
       {L"SessionStateChanged: pIn = 0x" + Hex(&one) + L", stSizeIn = 4", L"SessionStateChanged Exited: (0x       0)"}},
      {"ControlMissingItsInput",
       [&] { control(ZELLLD_CC_SET_CURRENT, L"", nullptr, 0, nullptr, nullptr); },
       {L"Control Entered.", L"GetLastError: pLLD = 0x{addr}, error = 32773", L"GetLastError Exited: (0x    8005)",
        L"Control Exited: (0x    8005)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a line left by an earlier case could satisfy a later one, as several cases end
    // in the same exit line.
    log.lines.clear();
    c.call();
    // Each expected line only has to be present; other lines and their order are not checked.
    for (const std::wstring& line : c.lines) EXPECT_TRUE(Has(line)) << ::testing::PrintToString(line);
  }

  // The information document is printed whole at exit.
  log.lines.clear();
  control(ZELLLD_CC_INFO, L"", nullptr, 0, nullptr, nullptr);
  // The address of the string variable stays the same across calls, although its content is freed
  // after each.
  EXPECT_TRUE(Has(L"GetScannerInfoString: pstrOut = 0x" + Hex(&out)));
  EXPECT_TRUE(HasPrefix(L"GetScannerInfoString: *pstrOut = \r\n<ZELScanner>\r\n\t<ProductName>"));
  // So is the firmware version that the session read.
  log.lines.clear();
  control(ZELLLD_CC_GET_FIRMWARE_VERSION, L"", nullptr, 0, nullptr, nullptr);
  // The second condition rules out a line that stops right after the line break, so the version
  // printed cannot be empty.
  EXPECT_TRUE(HasPrefix(L"GetFirmwareVersion: *pstrOut = \r\n") &&
              !Has(L"GetFirmwareVersion: *pstrOut = \r\n"));
}

}  // namespace
