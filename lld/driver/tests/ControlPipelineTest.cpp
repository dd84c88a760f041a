// The Control pipeline: requirement bits, refusals, result documents, the module's own codes
// and the fall-back of the supported-settings code.
#include <cstring>

#include "lld/driver/DeviceList.h"
#include "lld/driver/ResultXml.h"
#include "lld/driver/tests/DriverFixture.h"

namespace lmn45::driver::testing {
namespace {

// Adds no state of its own. It gives these tests a suite name over DriverFixture, which supplies
// the device, its path and the Open, Lock and Call helpers.
class ControlPipelineTest : public DriverFixture {};

// The last argument of ControlImpl is the place for the result document. With null there the call
// returns false, even for a code that needs no handle.
TEST_F(ControlPipelineTest, WithoutResultDocumentNothingIsDone) {
  BYTE out[8] = {};
  size_t size = sizeof out;
  BSTR text = nullptr;
  EXPECT_FALSE(ControlImpl(nullptr, ZELLLD_CC_GET_SCANNERS, nullptr, &text, nullptr, 0, out, &size, nullptr));
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(ControlImpl(nullptr, ZELLLD_CC_OPEN, path.c_str(), nullptr, nullptr, 0, out, &size, nullptr));
  // A refused open sets the size to 0, as OpenRefusals shows, so an unchanged size means the call
  // stopped earlier.
  EXPECT_EQ(size, sizeof out);  // the open did not run
}

// The handle is open and locked, so neither can be the reason for the refusal. 32778 is 0x800A,
// the code that the table in RequirementBitsAndRefusals expects for unknown codes.
TEST_F(ControlPipelineTest, ResetHardwareIsRefusedBeforeAnything) {
  void* handle = Open();
  ASSERT_EQ(Lock(handle, 0).code(), 0u);
  // Opening and locking may have talked to the device, so the transcript is emptied to leave only
  // what the reset would send.
  device->ClearTranscript();
  CallResult r = Call(handle, ZELLLD_CC_RESET_HARDWARE);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code(), 32778u);
  EXPECT_TRUE(device->Transcript().empty());
}

// Each refused row lacks one requirement. The expected codes are 0x8003 for the handle, 0x8005 for
// a missing or empty argument, 0x8007 for a handle that is not locked and 0x800A for a code that
// is not carried out.
TEST_F(ControlPipelineTest, RequirementBitsAndRefusals) {
  void* handle = Open();
  ASSERT_NE(handle, nullptr);
  // A made-up address that no Open returned.
  void* stale = reinterpret_cast<void*>(0x1234);
  DWORD value = 0;
  BYTE buffer[8] = {};
  size_t size = sizeof buffer;
  size_t zero = 0;
  struct Case {
    const char* name;
    void* handle;
    DWORD code;
    const wchar_t* in;
    bool out;
    BYTE* pIn;
    size_t sizeIn;
    BYTE* pOut;
    size_t* sizeOut;
    DWORD expected;
  };
  // UnknownModuleCode passes a null handle and still expects 0x800A and not 0x8003, so a code
  // without the top bit is not refused for its handle. The last row is the one that succeeds, with
  // no buffer at all.
  const Case cases[] = {
      {"NullHandle", nullptr, ZELLLD_CC_UNLOCK, nullptr, true, nullptr, 0, nullptr, nullptr, 0x8003},
      {"StaleHandle", stale, ZELLLD_CC_UNLOCK, nullptr, true, nullptr, 0, nullptr, nullptr, 0x8003},
      {"UnlockWhileOpen", handle, ZELLLD_CC_UNLOCK, nullptr, true, nullptr, 0, nullptr, nullptr, 0x8007},
      {"XmlInMissing", handle, ZELLLD_CC_SET_CURRENT, nullptr, true, nullptr, 0, nullptr, nullptr, 0x8005},
      {"XmlOutMissing", handle, ZELLLD_CC_INFO, nullptr, false, nullptr, 0, nullptr, nullptr, 0x8005},
      {"BufferInEmpty", handle, ZELLLD_CC_LOCK, nullptr, true, reinterpret_cast<BYTE*>(&value), 0, nullptr, nullptr,
       0x8005},
      {"BufferOutSizeZero", handle, ZELLLD_CC_STATUS, nullptr, true, nullptr, 0, buffer, &zero, 0x8005},
      {"BufferOutNull", handle, ZELLLD_CC_STATUS, nullptr, true, nullptr, 0, nullptr, &size, 0x8005},
      {"NotImplementedDeviceCode", handle, ZELLLD_CC_GET_CALIBRATION_STATUS, nullptr, true,
       reinterpret_cast<BYTE*>(&value), 4, buffer, &size, 0x800A},
      {"UnknownDeviceCode", handle, 0x800000FFu, nullptr, true, nullptr, 0, nullptr, nullptr, 0x800A},
      {"UnknownModuleCode", nullptr, 0x000000FFu, nullptr, true, nullptr, 0, nullptr, nullptr, 0x800A},
      {"LcdLanguageNeedsNoBuffer", handle, ZELLLD_CC_SET_LCD_LANGUAGE, nullptr, true, nullptr, 0, nullptr,
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult r = Call(c.handle, c.code, c.in, c.out, c.pIn, c.sizeIn, c.pOut, c.sizeOut);
    EXPECT_EQ(r.code(), c.expected) << ::testing::PrintToString(r.result);
    EXPECT_EQ(r.ok, c.expected == 0 ? TRUE : FALSE);
    // Compares the whole document. The second argument is true only for rows that use the open
    // handle, so null and stale handles expect the other form.
    EXPECT_EQ(r.result, BuildErrorXml(c.expected, c.handle == handle));
  }
}

TEST_F(ControlPipelineTest, BusyHandleFailsAtOnce) {
  void* handle = Open();
  CScannerLLD* pLLD = nullptr;
  // Taken on the test's own thread. A Control call that waited for the handle would never return,
  // so getting 32776 also proves that it does not wait.
  ASSERT_EQ(LockScannerClass(handle, &pLLD), 0u);  // another call is working on it
  CallResult r = Call(handle, ZELLLD_CC_INFO);
  EXPECT_EQ(r.code(), 32776u);
  EXPECT_EQ(r.result.find(L"The scanner is in use by another application."), r.result.find(L"The scanner"));
  // The supported-settings code still answers the model's document.
  CallResult supported = Call(handle, ZELLLD_CC_GET_SUPPORTED);
  EXPECT_TRUE(supported.ok);
  EXPECT_NE(supported.out.find(L"<Scanner"), std::wstring::npos);
  // Has to come before the last call, which shows that the handle works again once it is released.
  EXPECT_EQ(UnlockScannerClass(pLLD), 0u);
  EXPECT_TRUE(Call(handle, ZELLLD_CC_INFO).ok);
}

// A stale handle would normally give 32771. This code answers with the model's document and
// success instead.
TEST_F(ControlPipelineTest, SupportedFallbackForStaleHandles) {
  void* stale = reinterpret_cast<void*>(0x42);
  CallResult r = Call(stale, ZELLLD_CC_GET_SUPPORTED);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.code(), 0u);
  EXPECT_NE(r.out.find(L"<Scanner Name=\"Kestrelon Lumerin N45\">"), std::wstring::npos);
  CallResult noOut = Call(stale, ZELLLD_CC_GET_SUPPORTED, nullptr, false);
  EXPECT_FALSE(noOut.ok);
  // With no place for the document the fall-back cannot answer, and the handle's own error 32771
  // (0x8003) comes through.
  EXPECT_EQ(noOut.code(), 32771u);
}

TEST_F(ControlPipelineTest, ModuleCodes) {
  CallResult list = Call(nullptr, ZELLLD_CC_GET_SCANNERS);
  EXPECT_TRUE(list.ok);
  // Success carries this description too, so code 0 and not the wording tells a caller that the
  // call worked.
  EXPECT_EQ(list.result, L"<Result><ErrorCode>0</ErrorCode><Description>Unknown Error Code</Description></Result>");
  EXPECT_EQ(list.out, BuildDeviceListXml({path}));

  CallResult namespaces = Call(nullptr, ZELLLD_CC_GET_NAMESPACES);
  EXPECT_TRUE(namespaces.ok);
  EXPECT_EQ(namespaces.out, BuildNamespaceListXml());

  const std::wstring scanner = SchemaNamespaceUri(0);
  std::wstring otherCase = scanner;
  // Only the last character changes. The altered URI gets 32773 like an unknown one, while the
  // exact URI gets 32770, so the comparison respects case.
  otherCase.back() = L'R';
  const struct {
    std::wstring uri;
    DWORD code;
  } schemas[] = {{scanner, 32770}, {SchemaNamespaceUri(3), 32770}, {otherCase, 32773}, {L"urn:none", 32773}};
  for (const auto& s : schemas) {
    CallResult r = Call(nullptr, ZELLLD_CC_GET_SCHEMA, s.uri.c_str());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code(), s.code) << ::testing::PrintToString(s.uri);
  }
}

TEST_F(ControlPipelineTest, OpenRefusals) {
  BYTE out[8];
  std::memset(out, 0xAB, sizeof out);
  // Too small for the handle. The open is refused with 32773, the size comes back as 0 and the
  // 0xAB filling stays untouched.
  size_t size = 4;
  CallResult small = Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), true, nullptr, 0, out, &size);
  EXPECT_EQ(small.code(), 32773u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(out[0], 0xAB);

  // With this event reset the open fails with 32768, although the path and the buffer are right.
  ResetEvent(powerOn);
  size = sizeof out;
  CallResult off = Call(nullptr, ZELLLD_CC_OPEN, path.c_str(), true, nullptr, 0, out, &size);
  EXPECT_EQ(off.code(), 32768u);
  EXPECT_EQ(size, 0u);
  {
    // The list is shared, so it is read under its mutex, and the braces release the lock at once.
    // An empty list shows that neither refused open left an entry.
    std::lock_guard<std::mutex> lock(g_csDeviceList);
    EXPECT_TRUE(g_lst_Devices.empty());
  }
  EXPECT_TRUE(device->Transcript().empty());
}

TEST_F(ControlPipelineTest, CloseInvalidatesTheHandle) {
  void* handle = Open();
  CallResult closed = Call(handle, ZELLLD_CC_CLOSE);
  // The handle is closed already, so it must not stay in the fixture's record of open ones.
  std::erase(opened, handle);
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.result, L"<Result><ErrorCode>0</ErrorCode><Description>Unknown Error Code</Description></Result>");
  // The second close gets 32771, the same answer as for a handle that was never opened.
  EXPECT_EQ(Call(handle, ZELLLD_CC_CLOSE).code(), 32771u);
}

TEST_F(ControlPipelineTest, StatusAndPageCounterSizes) {
  void* handle = Open();
  BYTE out[8];
  std::memset(out, 0xCD, sizeof out);
  // One byte short of the four that the status takes. The call is refused and the 0xCD filling
  // stays. With 8 offered it succeeds and the size is cut to the 4 bytes used.
  size_t size = 3;
  EXPECT_EQ(Call(handle, ZELLLD_CC_STATUS, nullptr, true, nullptr, 0, out, &size).code(), 32773u);
  EXPECT_EQ(out[0], 0xCD);
  size = 8;
  EXPECT_TRUE(Call(handle, ZELLLD_CC_STATUS, nullptr, true, nullptr, 0, out, &size).ok);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(out[0], ZELLLD_STATUS_OPEN);
  // Two bytes are too few for the page counter, so it is refused with 32773 like the short status
  // buffer.
  BYTE two[2] = {1, 0};
  EXPECT_EQ(Call(handle, ZELLLD_CC_SET_PAGE_COUNTER, nullptr, true, two, 2).code(), 32773u);
}

TEST_F(ControlPipelineTest, ReadRefusals) {
  void* handle = Open();
  BYTE buffer[16];
  size_t size = sizeof buffer;
  size_t zero = 0;
  DWORD boundary = 0;
  BSTR meta = nullptr;
  // ReadImpl reports its errors through the metadata string. Without a place for that string it
  // can only return false.
  EXPECT_FALSE(ReadImpl(handle, buffer, &size, nullptr, &boundary));
  // Each row has one fault. In the last the arguments are all valid and the handle is open, which
  // leaves the missing lock as the reason for 0x8007.
  const struct {
    const char* name;
    void* handle;
    BYTE* buffer;
    size_t* size;
    DWORD* boundary;
    DWORD code;
  } cases[] = {
      {"NullHandle", nullptr, buffer, &size, &boundary, 0x8003},
      {"NullBuffer", handle, nullptr, &size, &boundary, 0x8005},
      {"NullSize", handle, buffer, nullptr, &boundary, 0x8005},
      {"ZeroSize", handle, buffer, &zero, &boundary, 0x8005},
      {"NullBoundary", handle, buffer, &size, nullptr, 0x8005},
      {"NotLocked", handle, buffer, &size, &boundary, 0x8007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadImpl(c.handle, c.buffer, c.size, &meta, c.boundary));
    const std::wstring xml = TakeBstr(meta);
    // The document carries the code in decimal, so 0x8003 is searched for as 32771.
    EXPECT_NE(xml.find(L"<ErrorCode>" + std::to_wstring(c.code) + L"</ErrorCode>"), std::wstring::npos)
        << ::testing::PrintToString(xml);
  }
}

}  // namespace
}  // namespace lmn45::driver::testing
