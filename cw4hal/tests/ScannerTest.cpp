// The hardware object's answers and its dispatch of the scan commands, through a test wrapper
// in place of the TWAIN one.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "cw4hal/CW4Ids.h"
#include "cw4hal/LMN45_Scanner.h"
#include "platform/testing/TempRoot.h"

namespace {

// Scripted answers of the scan operations.
class TestWrap : public CTWAINwrap {
 public:
  // Keeps the path instead of opening anything, for the test that checks which source is asked
  // for.
  DWORD Initialize(_CWSCANINFO*, const wchar_t* path) override {
    initializedWith = path;
    return 0;
  }
  DWORD ConfigScan(_CWSCANINFO*) override { return configStatus; }
  DWORD StartScan(_CWSCANINFO*) override { return startStatus; }
  // Hands out the scripted reads in order and leaves the buffer alone. A test must queue one entry
  // for every read it causes, since front() on an empty deque is undefined.
  LONG ReadScan(_CWSCANINFO*, BYTE*, LONG, DWORD* status, bool* pageEnded) override {
    Read read = reads.front();
    reads.pop_front();
    *status = read.status;
    *pageEnded = read.ended;
    return read.bytes;
  }
  DWORD EndPage(_CWSCANINFO*) override { return endStatus; }

  // The member order is that of the brace lists in the tests: {6, 0, true} is 6 bytes, status 0,
  // page ended.
  struct Read {
    LONG bytes;
    DWORD status;
    bool ended;
  };
  std::deque<Read> reads;
  DWORD configStatus = 0, startStatus = 0, endStatus = 0;
  std::wstring initializedWith;
};

class ScannerTest : public ::testing::Test {
 protected:
  // The scanner owns the wrapper; wrap is a plain pointer kept for scripting it, and must not be
  // used after SetWrapper has replaced the object.
  ScannerTest() {
    auto owned = std::make_unique<TestWrap>();
    wrap = owned.get();
    scanner->SetWrapper(std::move(owned));
  }
  // The object is reference-counted, so it is given up with Release and not deleted.
  ~ScannerTest() override { scanner->Release(); }
  LONG Scan(_CWSCANCOMMAND cmd, HRESULT* hr) {
    // Stays -1 if the command does not write the count, which tells that apart from a count of 0.
    LONG written = -1;
    BYTE buffer[16];
    *hr = scanner->raw_Scan(cmd, &info, sizeof(buffer), buffer, &written);
    return written;
  }
  DWORD Command(_CWSCANCOMMAND cmd) {
    // Starts as a failure, so a result of 0 has to come from the command.
    _CWSTATUS status = CWHARDWARE_STATUS_FAIL;
    EXPECT_EQ(scanner->raw_ScanCommand(cmd, &info, &status), S_OK);
    return status;
  }
  std::wstring Friendly() {
    // The caller owns the returned string. SysFreeString accepts null, so the "(null)" case needs
    // no branch of its own.
    BSTR name = nullptr;
    EXPECT_EQ(scanner->raw_get_FriendlyName(&name), S_OK);
    std::wstring text = name ? name : L"(null)";
    SysFreeString(name);
    return text;
  }
  // Declared before scanner, so it is in place when the scanner is constructed, and it goes away
  // only after the destructor above has released the scanner.
  lmn45::testing::TempRoot root;
  CLMN45_Scanner* scanner = new CLMN45_Scanner;
  TestWrap* wrap = nullptr;
  _CWSCANINFO info = CLMN45_Scanner::DefaultRecord();
};

// The text getters share one signature, so a table of member pointers checks each for its text and
// for the refusal of a null pointer.
TEST_F(ScannerTest, AnswersAndNullPointers) {
  struct TextCase {
    HRESULT (CLMN45_Scanner::*get)(BSTR*);
    const wchar_t* text;
  };
  const TextCase texts[] = {
      {&CLMN45_Scanner::raw_get_FriendlyName, L"Kestrelon Lumerin N45"},
      {&CLMN45_Scanner::raw_get_EventNames, L"SIMPLEX:DUPLEX:F1,F2,F3,F4,F5,F6,F7,F8,F9"},
      {&CLMN45_Scanner::raw_get_SupportedResolutions, L"150,200,300,400,500,600"},
      {&CLMN45_Scanner::raw_get_SupportedImageCaps,
       L"CUSTOMDSDATA,MOIRE,INVERT,MULTITWAIN,MULTISCANNER,DUPLEX,FLIPBACKSIDE,DOUBLEFD,LCDPROFILES"},
      {&CLMN45_Scanner::raw_get_ShortName, L"LMN45"},
  };
  for (const TextCase& c : texts) {
    BSTR text = nullptr;
    EXPECT_EQ((scanner->*c.get)(&text), S_OK);
    EXPECT_STREQ(text, c.text);
    SysFreeString(text);
    EXPECT_EQ((scanner->*c.get)(nullptr), E_POINTER) << c.text;
  }
  LONG number = 0;
  SHORT events = 0;
  EXPECT_EQ(scanner->raw_get_HasISISSupport(&number), E_NOTIMPL);
  // E_NOTIMPL comes even with a null pointer: the method does not look at its argument first.
  EXPECT_EQ(scanner->raw_get_ISISDriverName(nullptr), E_NOTIMPL);
  EXPECT_EQ(scanner->raw_get_HasMFButton(&number), S_OK);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(scanner->raw_get_EventCount(&events), S_OK);
  // Matches the nine function keys F1 to F9 in the event names above.
  EXPECT_EQ(events, 9);
  EXPECT_EQ(scanner->raw_get_EventCount(nullptr), E_POINTER);
  EXPECT_EQ(scanner->raw_IsInstalled(nullptr), E_POINTER);
  GUID guid{};
  EXPECT_EQ(scanner->raw_GetInterface(&guid), S_OK);
  EXPECT_EQ(guid, CLSID_Scanner_LMN45);
  EXPECT_EQ(scanner->raw_GetDevicePoperties(&guid), S_OK);
  EXPECT_EQ(guid, CLSID_Scanner_LMN45);
  EXPECT_EQ(scanner->raw_GetInterface(nullptr), E_POINTER);
  EXPECT_EQ(scanner->raw_GetPresentation(3, nullptr), E_INVALIDARG);  // the index first
  EXPECT_EQ(scanner->raw_GetPresentation(0, nullptr), E_POINTER);
  _CWSCANINFO* defaults = nullptr;
  ASSERT_EQ(scanner->raw_GetDefaults(&defaults), S_OK);
  // The fixture's info comes from DefaultRecord, so the two ways to the defaults must agree byte
  // for byte.
  EXPECT_EQ(std::memcmp(defaults, &info, sizeof(info)), 0);
  EXPECT_EQ(defaults->SupportedDataTypes, 0x28222807u);
  EXPECT_EQ(defaults->ADFBedHeight, 236000);
  EXPECT_EQ(defaults->Window.yExtent, 3300);
  // The record is allocated for the caller, who frees it with the COM allocator.
  CoTaskMemFree(defaults);
  BSTR message = nullptr;
  // Both out pointers are required; one valid pointer does not make up for the other.
  EXPECT_EQ(scanner->raw_GetLastError(&number, nullptr), E_POINTER);
  EXPECT_EQ(scanner->raw_GetLastError(nullptr, &message), E_POINTER);
}

TEST_F(ScannerTest, CommandsAnsweredInTheRecord) {
  const struct {
    _CWSCANCOMMAND cmd;
    LONG value;
  } cases[] = {
      {CWSCAN_GETMINWIDTH, 200},           {CWSCAN_GETMINHEIGHT, 200},
      {CWSCAN_GET_MIN_ADF_LONG_DOC_LIMIT, 14000}, {CWSCAN_GET_SCANNER_TYPE, 1},
      {CWSCAN_GETBORDERFILLSUPPORT, 0},    {CWSCAN_ISBORDERFILLENABLED, 0},
      {CWSCAN_CONTROLBORDERFILL, 0},
  };
  for (const auto& c : cases) {
    // A value that no case expects, so that the commands answering 0 must really write it.
    info.Value = 12345;
    EXPECT_EQ(Command(c.cmd), 0u);
    EXPECT_EQ(info.Value, c.value) << std::hex << c.cmd;
  }
  // An unhandled command changes nothing and leaves the last status at 0.
  _CWSCANINFO before = info;
  EXPECT_EQ(Command(CWSCAN_CALIBRATE), 0u);
  EXPECT_EQ(std::memcmp(&before, &info, sizeof(info)), 0);
  LONG error = -1;
  // Set to a non-null value so that the null expected below must have been written.
  BSTR message = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(scanner->raw_GetLastError(&error, &message), S_OK);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(message, nullptr);
  // Null records are no failure.
  _CWSTATUS status = CWHARDWARE_STATUS_FAIL;
  EXPECT_EQ(scanner->raw_ScanCommand(CWSCAN_GETMINWIDTH, nullptr, &status), S_OK);
  EXPECT_EQ(status, CWHARDWARE_STATUS_OK);
}

// The number lives in the scanner between commands: 2 appends " #2" to the name, and 0 takes the
// suffix away again.
TEST_F(ScannerTest, FriendlyNumbers) {
  info.Value = 2;
  Command(CWSCAN_SET_FRIENDLY_NUMBER);
  EXPECT_EQ(Friendly(), L"Kestrelon Lumerin N45 #2");
  info.Value = 0;
  Command(CWSCAN_SET_FRIENDLY_NUMBER);
  EXPECT_EQ(Friendly(), L"Kestrelon Lumerin N45");
}

// Value can hold a number or the address of a text. Windows keeps the lowest 64 KiB of a process
// unmapped, so 0xFFFF is the largest value that cannot be an address.
TEST_F(ScannerTest, AddressesInValueAreUsedOnlyAtOrAbove64KiB) {
  // No device was found, so there is no device key to read the network name from.
  scanner->SetWrapper(nullptr);
  char buffer[20];
  // Filled so that the answer can be seen to be an empty string: the first byte becomes the final
  // zero and the second is not touched.
  std::memset(buffer, 'x', sizeof(buffer));
  info.Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(buffer));
  EXPECT_EQ(Command(CWSCAN_GET_NETWORKNAME), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');

  // A number below 0x10000 is never taken for an address.
  for (LONG value : {0, 1, 0xFFFF}) {
    info.Value = value;
    EXPECT_EQ(Command(CWSCAN_GET_NETWORKNAME), 0u);
    EXPECT_EQ(Command(CWSCAN_CUSTOMIZE_EVENT), 0u);
  }
  char duplex[] = "DUPLEX";
  char simplex[] = "SIMPLEX";
  // The comparison is case-sensitive, so this spelling must leave Duplex at 0.
  char other[] = "duplex";
  info.Duplex = 0;
  info.Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(other));
  Command(CWSCAN_CUSTOMIZE_EVENT);
  EXPECT_EQ(info.Duplex, 0);
  info.Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(duplex));
  Command(CWSCAN_CUSTOMIZE_EVENT);
  EXPECT_EQ(info.Duplex, 1);
  info.Duplex = 5;
  Command(CWSCAN_CUSTOMIZE_EVENT);
  EXPECT_EQ(info.Duplex, 5);  // only a 0 becomes 1
  info.Value = static_cast<LONG>(reinterpret_cast<ULONG_PTR>(simplex));
  Command(CWSCAN_CUSTOMIZE_EVENT);
  // SIMPLEX clears whatever was there, here the 5, while DUPLEX left it standing.
  EXPECT_EQ(info.Duplex, 0);
}

// The steps share one scanner, so the remembered error and the page-end state carry over from one
// to the next, and the order of the blocks matters.
TEST_F(ScannerTest, ScanDispatch) {
  HRESULT hr;
  // CONFIG: the geometry from the window; the warm-up of the lamp is no failure.
  info.Window = _CWSCANWINDOW{100, 50, 1300, 2050};
  info.DataType = CWSCANMODE_COLOR;
  wrap->configStatus = CWHARDWARE_STATUS_LAMPWARMUP;
  EXPECT_EQ(Scan(CWSCAN_CONFIG, &hr), static_cast<LONG>(CWHARDWARE_STATUS_LAMPWARMUP));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(info.WidthPixels, 1200);
  EXPECT_EQ(info.Lines, 2000);
  EXPECT_EQ(info.PixelBits, 24);
  EXPECT_EQ(info.WidthBytes, 3600);
  info.DataType = CWSCANMODE_BITONAL;
  // 13 pixels of one bit round up to (13 + 7) / 8 = 2 bytes.
  info.Window = _CWSCANWINDOW{0, 0, 13, 10};
  wrap->configStatus = CWHARDWARE_STATUS_PAPERJAM;
  // CONFIG hands its status back through the byte count, while the HRESULT tells only success or
  // E_FAIL.
  EXPECT_EQ(Scan(CWSCAN_CONFIG, &hr), static_cast<LONG>(CWHARDWARE_STATUS_PAPERJAM));
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(info.WidthBytes, 2);

  // START reads at once; the read that ends a page is followed by one read of 0 bytes.
  wrap->reads = {{10, 0, false}, {6, 0, true}, {9, 0, false}};
  EXPECT_EQ(Scan(CWSCAN_START, &hr), 10);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Scan(CWSCAN_SCAN, &hr), 6);
  // Must not take an entry from the script: the 9 queued as third is still there for the next
  // command.
  EXPECT_EQ(Scan(CWSCAN_SCAN, &hr), 0);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Scan(CWSCAN_SCAN, &hr), 9);

  // A failed start is remembered and returned.
  wrap->startStatus = CWHARDWARE_STATUS_ADF_EMPTY;
  // All queued reads are used up by now, so START must return the failure without trying to read.
  Scan(CWSCAN_START, &hr);
  EXPECT_EQ(hr, static_cast<HRESULT>(CWHARDWARE_STATUS_ADF_EMPTY));
  wrap->startStatus = 0;

  // A skew reported by a read is reported again by the failing page end.
  wrap->reads = {{4, CWHARDWARE_STATUS_DOCSKEW, false}};
  // The bytes that came with the failing status are still counted.
  EXPECT_EQ(Scan(CWSCAN_SCAN, &hr), 4);
  EXPECT_EQ(hr, static_cast<HRESULT>(CWHARDWARE_STATUS_DOCSKEW));
  wrap->endStatus = CWHARDWARE_STATUS_PAPERJAM;
  info.LinesScanned = 77;
  EXPECT_EQ(Scan(CWSCAN_FINISH, &hr), 0);
  // The page end itself fails with a paper jam, but the skew remembered from the read takes
  // precedence. The line count is cleared even so.
  EXPECT_EQ(hr, static_cast<HRESULT>(CWHARDWARE_STATUS_DOCSKEW));
  EXPECT_EQ(info.LinesScanned, 0);
  wrap->endStatus = 0;
  // A page end that succeeds gives S_OK; no earlier error is brought up.
  Scan(CWSCAN_FINISH, &hr);
  EXPECT_EQ(hr, S_OK);
  // START reads at once, so it needs one entry even when no data matter.
  wrap->reads = {{0, 0, false}};
  Scan(CWSCAN_START, &hr);  // clears the remembered error
  wrap->endStatus = CWHARDWARE_STATUS_PAPERJAM;
  Scan(CWSCAN_FINISH, &hr);
  // With nothing remembered, the page end's own status comes through.
  EXPECT_EQ(hr, static_cast<HRESULT>(CWHARDWARE_STATUS_PAPERJAM));

  // Other commands through Scan: nothing, written untouched.
  EXPECT_EQ(Scan(CWSCAN_INITIALIZE, &hr), -1);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(ScannerTest, InitializeOpensTheSourceTheSearchFound) {
  EXPECT_EQ(Command(CWSCAN_INITIALIZE), 0u);
  // The path arrives as an empty string and not as null, which could not be assigned to the
  // std::wstring.
  EXPECT_EQ(wrap->initializedWith, L"");  // no search found a device
  EXPECT_EQ(Command(CWSCAN_UNINITIALIZE), 0u);
}

}  // namespace
