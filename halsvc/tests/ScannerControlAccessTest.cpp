// What a client's user may have the service do for it, and the read-in-progress mark: a
// scanner object in the test process, serving calls whose caller the test chooses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "halsvc/ZELHALScannerBase.h"
#include "interfaces/ZelResults.h"
#include "halsvc/tests/ScriptedDriver.h"
#include "servers/testing/InstallModule.h"
#include "platform/base/Handle.h"
#include "platform/com/CallContext.h"
#include "platform/fs/Root.h"
#include "platform/fs/WinPath.h"
#include "platform/memory/FileMapping.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

// Drives scanner objects directly in the test process, so a test can pick which user a call comes
// from without starting a client. A ServingCall on the stack makes the identity it is given the
// caller for the calls in its scope, and the scanner judges buffers and files by that identity.
// The access tests use scanners whose driver does not load, since the codes they send need none.
// The last test loads the scripted driver and steps two objects through the read mark, which they
// all share, so its steps depend on the state left by the ones before.
constexpr uid_t kNobody = 65534;
// The scripted module is placed at this path and the scanners load it from there, so both sides
// must use the same constant.
constexpr wchar_t kDriverPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45lld.dll";

// Does nothing on each callback, so a scanner can be built without a running service. Scanners
// receive its address, so it is declared before them and outlives them.
class NoParent : public IHALScannerParent {
 public:
  void ReleaseScanner() override {}
  void ReapDeadClients() override {}
  void DisableButtonPolling(CZELHALScannerBase*, DWORD) override {}
  void EnableButtonPolling(CZELHALScannerBase*) override {}
};

// Returns just the HRESULT; the output text and result are freed unread. A null xml goes in as a
// null BSTR, which SysFreeString accepts, and the default input is an empty VARIANT.
HRESULT Control(CZELHALScannerBase& scanner, LONG code, const wchar_t* xml, VARIANT in = VARIANT{}) {
  BSTR text = xml ? SysAllocString(xml) : nullptr;
  BSTR out = nullptr;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = scanner.raw_Control(code, text, &out, &in, &result);
  SysFreeString(text);
  SysFreeString(out);
  VariantClear(&result);
  return hr;
}

VARIANT Value(DWORD value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  return v;
}

// Uses EXPECT because a gtest ASSERT cannot return from a function with a value; after a failed
// conversion the test carries on with whatever the string holds.
std::string Host(const wchar_t* windowsPath) {
  std::string host;
  EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(windowsPath, host), static_cast<DWORD>(ERROR_SUCCESS));
  return host;
}

class ScannerControlAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for another user's calls";
    ASSERT_EQ(chmod(m_root.Path().c_str(), 0755), 0);  // the root is reachable by every user
  }
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  NoParent m_parent;
};

TEST_F(ScannerControlAccessTest, ABufferIsOpenedOnlyForTheUserWhoMadeIt) {
  CZELHALScanner scanner(&m_parent, L"none", L"missing.dll", false);
  // The descriptor lets every user open the mapping, so the refusal below must come from the check
  // of who made it, not from the mapping's own access rights.
  SECURITY_ATTRIBUTES everyone{sizeof(SECURITY_ATTRIBUTES), lmn45::security::NamedObjectSecurityDescriptor(), FALSE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &everyone, PAGE_READWRITE, 0, 4096, L"Global\\Mine");
  ASSERT_NE(mapping, nullptr);
  const wchar_t* document = L"<Parameters><MMFName>Global\\Mine</MMFName><ReqSize>4096</ReqSize></Parameters>";
  {
    lmn45::com::CallerIdentity nobody{4242, kNobody};
    // The call keeps a pointer to the identity, so the identity is declared first and is destroyed
    // last. The closing brace ends the call before the next caller is set up.
    lmn45::com::detail::ServingCall call(&nobody);
    EXPECT_EQ(Control(scanner, 20, document), E_ACCESSDENIED) << "open to every user, but not nobody's";
  }
  {
    lmn45::com::CallerIdentity owner{static_cast<DWORD>(getpid()), geteuid()};
    lmn45::com::detail::ServingCall call(&owner);
    // A name that is already open would be refused as a duplicate, so success here also shows that
    // the refused attempt left nothing registered.
    EXPECT_EQ(Control(scanner, 20, document), S_OK);
  }
  EXPECT_EQ(Control(scanner, 21, L"<Parameters><MMFName>Global\\Mine</MMFName></Parameters>"), S_OK);
  CloseHandle(mapping);
}

TEST_F(ScannerControlAccessTest, HelpIsExtractedOnlyWhereTheCallerMayReadAndWrite) {
  CZELHALScanner scanner(&m_parent, L"none", L"missing.dll", false);
  const std::string help = Host(L"C:\\Help");
  std::filesystem::create_directories(help);
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // mode is set.
  std::ofstream(help + "/Private.chm") << "private";
  std::ofstream(help + "/Public.chm") << "public";
  ASSERT_EQ(chmod((help + "/Private.chm").c_str(), 0600), 0);
  ASSERT_EQ(chmod((help + "/Public.chm").c_str(), 0644), 0);
  const std::string shared = Host(L"C:\\Users\\Public");
  std::filesystem::create_directories(shared);
  // Everyone may create entries here, while C:\Locked with 0755 can be written by root alone.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directories(Host(L"C:\\Locked"));
  ASSERT_EQ(chmod(Host(L"C:\\Locked").c_str(), 0755), 0);
  struct Case {
    uid_t user;
    const wchar_t* src;
    const wchar_t* dst;
    HRESULT hr;
    const char* copy;  // the host file made, or null
  };
  // A refusal still answers S_OK, so the files on disk decide. The first two rows each have one
  // obstacle: Private.chm is 0600 but its target is writable, then Public.chm is readable but
  // C:\Locked is not writable. The Help target folders do not exist beforehand, so extraction has
  // to create them.
  const Case cases[] = {
      {kNobody, L"C:\\Help\\Private.chm", L"C:\\Users\\Public\\Help", S_OK, nullptr},
      {kNobody, L"C:\\Help\\Public.chm", L"C:\\Locked\\Help", S_OK, nullptr},
      {kNobody, L"C:\\Help\\Missing.chm", L"C:\\Users\\Public\\Help", S_OK, nullptr},
      {kNobody, L"C:\\Help\\Public.chm", L"\\\\server\\share", S_OK, nullptr},
      {kNobody, L"C:\\Help\\Public.chm", L"C:\\Users\\Public\\Help", S_OK, "/Users/Public/Help/Public.chm"},
      {0, L"C:\\Help\\Private.chm", L"C:\\Locked\\Help", S_OK, "/Locked/Help/Private.chm"},
  };
  for (const Case& c : cases) {
    std::wstring document = std::wstring(L"<Parameters><Src>") + c.src + L"</Src><Dst>" + c.dst + L"</Dst></Parameters>";
    lmn45::com::CallerIdentity caller{4242, c.user};
    lmn45::com::detail::ServingCall call(&caller);
    EXPECT_EQ(Control(scanner, 36, document.c_str()), c.hr) << c.user << " " << c.src << " " << c.dst;
    if (c.copy) {
      EXPECT_TRUE(std::filesystem::exists(m_root.Path() + "/drive_c" + c.copy)) << c.copy;
    }
  }
  // Rows without a copy check no file inside the loop; these two lines prove that the refused ones
  // left nothing behind.
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Users\\Public\\Help\\Private.chm")));
  EXPECT_FALSE(std::filesystem::exists(Host(L"C:\\Locked\\Help\\Public.chm")));
}

TEST(ScannerControlArguments, AMissingArgumentFailsBeforeAnything) {
  lmn45::testing::TempRoot root;
  NoParent parent;
  CZELHALScanner scanner(&parent, L"none", L"missing.dll", false);
  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  // Each call leaves out one of the three pointers. Code 15 answers S_OK below once all are given,
  // so its failure here comes from the missing pointer; the null text is no fault.
  for (LONG code : {1, 15, 35, static_cast<LONG>(0x80000001u)}) {
    EXPECT_EQ(scanner.raw_Control(code, nullptr, nullptr, &in, &result), E_FAIL) << code;
    EXPECT_EQ(scanner.raw_Control(code, nullptr, &out, nullptr, &result), E_FAIL) << code;
    EXPECT_EQ(scanner.raw_Control(code, nullptr, &out, &in, nullptr), E_FAIL) << code;
  }
  // Without a driver: the driver's codes fail, the service's own codes answer.
  EXPECT_EQ(scanner.raw_Control(4, nullptr, &out, &in, &result), E_FAIL);
  EXPECT_EQ(scanner.raw_Control(14, nullptr, &out, &in, &result), E_FAIL);
  EXPECT_EQ(scanner.raw_Control(15, nullptr, &out, &in, &result), S_OK);
  EXPECT_EQ(scanner.raw_Control(34, nullptr, &out, &in, &result), S_OK);
  // Nothing was allocated into out, so there is nothing to free.
  EXPECT_EQ(out, nullptr);
}

// A read leaves its mark until the object that read unlocks, closes or ends: meanwhile no object
// opens.
TEST(ScannerControlReadMark, OpenIsBusyWhileAReadIsMarkedUntilTheReaderUnlocksClosesOrEnds) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  std::filesystem::create_directories(lmn45::platform::fs::Root() + "/scripted-lld");
  // The module has to be in place before the scanners are constructed, as HasDriver is checked
  // right after.
  ASSERT_TRUE(lmn45::outside::testing::PlaceModule(LMN45_SCRIPTED_LLD_MODULE, kDriverPath));
  NoParent parent;
  CZELHALScanner reader(&parent, L"scanner", kDriverPath, false);
  CZELHALScanner other(&parent, L"scanner", kDriverPath, false);
  ASSERT_TRUE(reader.HasDriver());
  const DWORD owner = 1111;
  ASSERT_EQ(Control(reader, 35, nullptr, Value(owner)), S_OK);
  ASSERT_EQ(Control(reader, 14, nullptr), S_OK);
  LONG status = 0;
  ASSERT_EQ(reader.raw_LockScanner(static_cast<LONG>(owner), &status, 100), S_OK);

  // Sets the mark by hand, so the test needs no real read and no timing.
  ReadInProgressMark::Set(&reader, owner);
  EXPECT_EQ(Control(other, 14, nullptr), ZELHAL_RESULT_BUSY);
  EXPECT_FALSE(other.IsOpen()) << "refused without a driver call";
  EXPECT_EQ(other.raw_UnlockScanner(&status), S_OK);
  EXPECT_EQ(Control(other, 15, nullptr), S_OK);
  EXPECT_EQ(Control(other, 14, nullptr), ZELHAL_RESULT_BUSY) << "another object's unlock and close keep the mark";
  EXPECT_EQ(reader.raw_UnlockScanner(&status), S_OK);
  // The reader is still open at this point, so two objects may be open together and the mark alone
  // caused the busy answers.
  EXPECT_EQ(Control(other, 14, nullptr), S_OK);

  ASSERT_EQ(reader.raw_LockScanner(static_cast<LONG>(owner), &status, 100), S_OK);
  ReadInProgressMark::Set(&reader, owner);
  // The mark stops even the object that set it from opening again.
  EXPECT_EQ(Control(reader, 14, nullptr), ZELHAL_RESULT_BUSY);
  EXPECT_EQ(Control(reader, 15, nullptr), S_OK);
  EXPECT_FALSE(ReadInProgressMark::IsSet());
  EXPECT_EQ(Control(reader, 14, nullptr), S_OK);

  // The reader's owner changes after its read (a second lock under another process id): its
  // unlock still clears its mark, and an object that ends while its read is marked clears it.
  ASSERT_EQ(reader.raw_LockScanner(static_cast<LONG>(owner), &status, 100), S_OK);
  ReadInProgressMark::Set(&reader, owner);
  // The mark was set under 1111 and the owner is now 1112. Clearing by the current owner would
  // miss it, so the mark must be matched to the object.
  ASSERT_EQ(reader.raw_LockScanner(static_cast<LONG>(owner + 1), &status, 100), S_OK);
  EXPECT_EQ(reader.raw_UnlockScanner(&status), S_OK);
  EXPECT_FALSE(ReadInProgressMark::IsSet()) << "cleared by the unlock of the object that read";
  {
    CZELHALScanner ending(&parent, L"scanner", kDriverPath, false);
    ASSERT_EQ(Control(ending, 35, nullptr, Value(owner)), S_OK);
    ReadInProgressMark::Set(&ending, owner);
    // The owner moves from 1111 to 1113 and the object is neither unlocked nor closed by the test,
    // which leaves its destruction at the closing brace to clear the mark.
    ASSERT_EQ(Control(ending, 35, nullptr, Value(owner + 2)), S_OK);
  }
  EXPECT_FALSE(ReadInProgressMark::IsSet()) << "cleared by the end of the object that read";
  EXPECT_EQ(Control(other, 14, nullptr), S_OK);
}

}  // namespace
}  // namespace lmn45::halsvc
