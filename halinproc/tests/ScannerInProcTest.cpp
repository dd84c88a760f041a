// The in-process HAL's logic in a process that has not loaded lmn45halinproc.dll: the plug-in
// path without the module's path, and the log texts of its paths (a bound service object is
// stood in for by an in-process one that fails every call).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/log/testing/FakeLog.h"
#include "halinproc/ZELHALScannerInProc.h"
#include "platform/com/Com.h"
#include "platform/com/Dispatch.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::testing::FakeLog;
using lmn45::testing::PublishedLog;

// This process has not loaded the module, so there is no path from which the plug-in's folder
// could be taken.
TEST(ScannerInProc, DllPathFailsWithoutTheModulesPath) {
  lmn45::testing::TempRoot root;
  CZELHALScannerInProc scanner;
  BSTR kept = SysAllocString(L"kept");
  // Starts with a known string instead of null, so that even an out-parameter reset to null would
  // be noticed. The string is freed through kept, whatever the call did to path.
  BSTR path = kept;
  EXPECT_TRUE(FAILED(scanner.raw_DLLPath(&path)));
  EXPECT_EQ(path, kept) << "the out-parameter is left as it was";
  SysFreeString(kept);
}

// Answers E_FAIL to every call.
class FailingHal final : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IZELHAL>> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IZELHAL*>(this), riid, ppv, {IID_IDispatch, IID_IZELHAL});
  }
  // E_FAIL is 0x80004005, the number that the expected log texts show for a failed service call.
  HRESULT raw_LockScanner(LONG, LONG*, DWORD) override { return E_FAIL; }
  HRESULT raw_UnlockScanner(LONG*) override { return E_FAIL; }
  HRESULT raw_Control(LONG, BSTR, BSTR*, VARIANT*, VARIANT*) override { return E_FAIL; }
  HRESULT raw_Read(BSTR, BSTR, LONG) override { return E_FAIL; }
};

// Derives from the class under test to reach its members m_pHAL and m_bLocked.
class Scanner : public CZELHALScannerInProc {
 public:
  // Puts the failing object where code 14 would put the service's, so the forwarding paths run
  // without a server or registration.
  void Bind() { m_pHAL = new FailingHal; }
  static constexpr bool kAtomicLockMark = std::is_same_v<decltype(m_bLocked), std::atomic<bool>>;
};

// Supplies all the pointers that raw_Control insists on, so a failure comes from the code or the
// XML and not from a null argument.
HRESULT Control(Scanner& scanner, LONG code, const wchar_t* xml) {
  CComBSTR in(xml);
  BSTR out = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  HRESULT hr = scanner.raw_Control(code, xml ? in.m_str : nullptr, &out, &bufIn, &bufOut);
  SysFreeString(out);
  return hr;
}

TEST(ScannerInProc, PathsLogTheirTexts) {
  // Many paths end in the same E_FAIL, so it is the texts that show which one was taken. In the
  // standard code 0x12345608 the top byte 0x12 is logged as the flags, the middle 0x3456 as the
  // value and the low byte 0x08 as the code.
  const struct {
    const char* name;
    bool bound;
    HRESULT (*call)(Scanner&);
    HRESULT hr;
    std::vector<std::wstring> texts;  // each among the lines logged
  } cases[] = {
      {"null argument", false,
       [](Scanner& s) {
         // Both buffers are valid, which leaves the missing output text as the only reason to
         // fail.
         VARIANT v;
         VariantInit(&v);
         return s.raw_Control(0, nullptr, nullptr, &v, &v);
       },
       E_FAIL,
       {L"raw_Control Entered.", L"NULL argument error"}},
      {"standard code", false, [](Scanner& s) { return Control(s, 0x12345608, nullptr); }, E_NOTIMPL,
       {L"raw_Control: lCC = 0x12345608, strXMLIn = \"\", strXMLOut = 0x", 
        L"STANDARD CONTROL CODE: CC = 0x08, Flags = 0x12, Value = 0x3456"}},
      {"extended code unbound", false, [](Scanner& s) { return Control(s, static_cast<LONG>(0x80000023u), nullptr); },
       E_FAIL, {L"No HAL Service opened"}},
      {"no root", false, [](Scanner& s) { return Control(s, 14, L"not xml"); }, E_FAIL, {L"Couldn't seek to XML root"}},
      {"no CLSID", false, [](Scanner& s) { return Control(s, 14, L"<A>x</A>"); }, E_FAIL,
       {L"Couldn't parse a CLSID from XML"}},
      {"no such class", false,
       [](Scanner& s) { return Control(s, 14, L"<A>{00000000-0000-0000-0000-00000000ABCD}</A>"); }, REGDB_E_CLASSNOTREG,
       {L"Couldn't CoCreate a \"{00000000-0000-0000-0000-00000000ABCD}\""}},
      {"forwarded control fails", true, [](Scanner& s) { return Control(s, 8, nullptr); }, E_FAIL,
       {L"CZELHALScannerInProc::raw_Control HAL Service threw exception 0x80004005 on Control"}},
      {"lock fails", true,
       [](Scanner& s) {
         // Starts at 5 so that the zero in the exit line can be neither this value left over nor
         // the returned E_FAIL.
         LONG status = 5;
         return s.raw_LockScanner(0x1234, &status, 5000);
       },
       E_FAIL,
       {L"LockScanner Entered", L"LockScanner Params: PID = 0x00001234, DWORD dwTimeout = 5000",
        L"CZELHALScannerInProc::raw_LockScanner HAL Service threw exception 0x80004005 on LockScanner",
        L"LockScanner Exit. [0x00000000]"}},
      {"unlock fails", true,
       [](Scanner& s) {
         LONG status = 0;
         // This lock fails too but leaves the mark set. Without the mark the unlock would also
         // return E_FAIL, yet without calling the service, and the text about its exception would
         // be missing.
         s.raw_LockScanner(1, &status, 0);
         return s.raw_UnlockScanner(&status);
       },
       E_FAIL,
       {L"UnlockScanner Entered",
        L"CZELHALScannerInProc::raw_UnlockScanner HAL Service threw exception 0x80004005 on UnlockScanner",
        L"UnlockScanner Exit. [0x00000000]"}},
      {"read fails", true,
       [](Scanner& s) {
         LONG status = 0;
         // Sets the lock mark; without it Read would stop with ZELHAL_E_NOT_LOCKED. Boundary 3 is
         // one that Read accepts, so the call gets as far as the service.
         s.raw_LockScanner(1, &status, 0);
         CComBSTR raster(L"R"), meta(L"M");
         return s.raw_Read(raster, meta, 3);
       },
       E_FAIL,
       {L"raw_Read: strMMRasterName = R, strMMMetaData = M, lSessionBoundary = 0x00000003",
        L"CZELHALScannerInProc::raw_Read HAL Service threw exception 0x80004005 on Read"}},
      {"settings refused", true,
       [](Scanner& s) {
         CComBSTR settings(L"<S/>");
         return s.SendHALControl(8, settings);
       },
       E_FAIL, {L"SendHALControl: lControlCode = [0x00000008], strXMLIn=<S/>, pstrXMLOut=[0x00000000], pvBufIn=[0x00000000], pvBufOut=[0x00000000]"}},
      {"a precursor", false,
       [](Scanner& s) {
         // Valid settings are given so that the precursor alone is the reason for the refusal; the
         // next case leaves out the settings instead.
         CComBSTR settings(L"<S/>");
         FailingHal* precursor = new FailingHal;
         HRESULT hr = s.Configure(0, precursor, 0, nullptr, settings);
         precursor->Release();
         return hr;
       },
       E_INVALIDARG, {L"Configure Entered.", L"Source module with a Precursor is not a valid configuration"}},
      {"no settings", false, [](Scanner& s) { return s.Configure(0, nullptr, 0, nullptr, nullptr); }, E_INVALIDARG,
       {L"No configuration information provided"}},
      {"no payload", false, [](Scanner& s) { return s.Produce(nullptr); }, E_INVALIDARG,
       {L"Produce: plData = 0x00000000", L"The Payload is invalid"}},
      {"memory manager codes", false,
       [](Scanner& s) {
         // Only the log line of this call matters. The result compared is that of CreateMMFile,
         // which is E_NOTIMPL as no service is bound.
         s.ReleaseMMFile(nullptr);
         return s.CreateMMFile(nullptr, 16);
       },
       E_NOTIMPL, {L"ReleaseMMFile: strName = NULL", L"CreateMMFile: strName = NULL, lReqSize = 16"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::testing::TempRoot root;
    // The case with an unknown class gets as far as creating it, and without COM initialised that
    // would fail with another error than REGDB_E_CLASSNOTREG.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    FakeLog log;
    log.SetFlags(L"CZELHALScannerInProc Interface", LEC_ERROR | LEC_WARNING | LEC_INFO);
    log.SetFlags(L"CZELHALScannerInProc Interface.Data", LEC_ERROR | LEC_WARNING | LEC_INFO);
    {
      // Declared before the scanner, so the scanner is destroyed first and the log is still
      // published while it ends. The block closes before the texts are read and before
      // CoUninitialize, by which time the scanner must have let go of its objects.
      PublishedLog published(&log);
      Scanner scanner;
      if (c.bound) scanner.Bind();
      EXPECT_EQ(c.call(scanner), c.hr);
    }
    std::vector<std::wstring> texts = log.Texts();
    for (const std::wstring& expected : c.texts) {
      bool found = false;
      // True only if the line begins with the expected text. That is why an entry may stop at
      // "strXMLOut = 0x", before an address that changes from run to run. The order of the lines
      // and any further lines are not checked.
      for (const std::wstring& text : texts) found = found || text.rfind(expected, 0) == 0;
      EXPECT_TRUE(found) << "missing: " << std::string(expected.begin(), expected.end());
    }
    CoUninitialize();
  }
}

// The object is free-threaded: the lock mark that one thread's LockScanner sets is what
// another thread's Read tests, without the object's lock.
TEST(ScannerInProc, TheLockMarkIsSharedByTheCallingThreads) {
  // The threads below run one after another, and each join already passes memory on, so a plain
  // bool would get through them. This check at compile time is what holds the mark to an atomic
  // type.
  static_assert(Scanner::kAtomicLockMark, "the lock mark is read on any thread without a lock");
  lmn45::testing::TempRoot root;
  Scanner scanner;
  scanner.Bind();
  CComBSTR raster(L"R"), meta(L"M");
  HRESULT read = S_OK;
  // The service is bound but not locked, so Read must stop at the mark. E_FAIL here would mean
  // that it had reached the service.
  std::thread([&] { read = scanner.raw_Read(raster, meta, 3); }).join();
  EXPECT_EQ(read, ZELHAL_E_NOT_LOCKED);
  std::thread([&] {
    LONG status = 0;
    scanner.raw_LockScanner(1, &status, 0);  // the mark stays set whatever the service answers
  }).join();
  // A third thread, which did not set the mark itself. FailingHal's E_FAIL in place of
  // ZELHAL_E_NOT_LOCKED proves that it saw the mark.
  std::thread([&] { read = scanner.raw_Read(raster, meta, 3); }).join();
  EXPECT_EQ(read, E_FAIL) << "forwarded to the service object";
}

}  // namespace
