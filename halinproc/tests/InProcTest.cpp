// The in-process HAL against a scripted service class in its own local server: the control
// codes it answers itself, binding, forwarding, the lock mark, the Read checks, the plug-in
// path, the memory-manager codes, and registration per machine and per user.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "halinproc/InProcIds.h"
#include "halinproc/tests/InProcFixture.h"
#include "interfaces/IZELMemMgr.h"
#include "interfaces/IZELModule.h"
#include "interfaces/IZELUIModule.h"
#include "interfaces/ZelTypeLibraries.h"
#include "platform/com/Com.h"
#include "platform/com/RegistryText.h"
#include "platform/com/testing/ClassesDump.h"
#include "platform/com/testing/TypeLibraryRead.h"
#include "platform/module/Module.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"
#include "platform/thread/Thread.h"

namespace {

using namespace lmn45::halinproc::testing;

// Builds the answer expected for control code 0. Each of the ten HALGUID elements, numbered 0 to
// 9, and the closing tag follow a gap of 31 spaces. The tests compare the whole text, so this
// white space counts as much as the class ids do.
std::wstring HalIdList() {
  std::wstring gap(31, L' ');
  std::wstring list = L"<HALIDList ScannerModel=\"LMN45\">";
  for (int i = 0; i < 10; ++i)
    list += gap + L"<HALGUID ID=\"" + std::to_wstring(i) + L"\">" + CLSID_ZELHALLMN45_TEXTS[i] + L"</HALGUID>";
  return list + gap + L"</HALIDList>";
}

// The first four act on the in-process HAL under test. Script goes to the service through the
// direct object instead, so it changes what a later forwarded call answers.
enum class Op { Control, Lock, Unlock, Read, Script };

// One call and what must come of it. An empty record is a check too: it says the HAL answered by
// itself and the service was sent nothing.
struct Step {
  Op op;
  LONG arg;            // Control: the code; Lock: the process id (-1: our own); Read: the boundary; Script: the key
  const wchar_t* text; // Control: the XML; Read: the raster name
  HRESULT hr;          // the result (Script: the answer to give)
  std::wstring record; // what the service is sent by the step
};

// The steps of a case run in order on one HAL object, so a binding or a lock mark made by one step
// holds for the steps after it.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Code 0x23 is 35, which the HAL sends by itself while it binds. A client that sends 35 is refused
// with E_NOTIMPL, so this line in a record can only come from binding.
const std::wstring kSetPid = L"Control 0x00000023 (null)\n";
// The first code 14 on an unbound object: the service gets 35 and then the 14 itself. On an object
// already bound a 14 sends kBindingRecord alone, so that step is written out in full where it is
// needed.
const Step kBind = {Op::Control, 14, kBinding, S_OK, kSetPid + kBindingRecord};

// The rules that the cases pin down: an unbound object answers standard codes and locks with
// E_NOTIMPL but extended codes with E_FAIL. The lock mark is set once a lock is forwarded, even if
// the service answers 170 (busy), and only an unlock that succeeds clears it. Results of the
// service, such as 12 or S_FALSE, reach the caller unchanged, and binding goes on only when code
// 35 is answered with exactly S_OK.
std::vector<Case> Cases() {
  // The service writes the process id of a lock in decimal, so the expected records have to be put
  // together at run time.
  std::wstring pid = std::to_wstring(GetCurrentProcessId());
  return {
      {"code 0 unbound answers the list itself", {{Op::Control, 0, nullptr, S_OK, L""}}},
      {"14 binds with the process id, then forwards", {kBind}},
      {"14 again parses again and forwards to the same object", {kBind, {Op::Control, 14, kBinding, S_OK, kBindingRecord}}},
      {"14 with a text that is no CLSID, unbound and bound",
       {{Op::Control, 14, L"<HAL_CLSID>scanner</HAL_CLSID>", E_FAIL, L""},
        kBind,
        {Op::Control, 14, L"<X a=\"1\">{F2CE7F7F-2DB8}</X>", E_FAIL, L""}}},
      {"14 with the CLSID under any root name", {{Op::Control, 14, L"<Other DoNotCombine=\"1\"> {F2CE7F7F-2DB8-4CBF-A292-4537D64D9258} </Other>", S_OK,
        kSetPid + L"Control 0x0000000E <Other DoNotCombine=\"1\"> {F2CE7F7F-2DB8-4CBF-A292-4537D64D9258} </Other>\n"}}},
      {"35 and 39 are not for clients", {kBind, {Op::Control, 35, nullptr, E_NOTIMPL, L""}, {Op::Control, 39, nullptr, E_NOTIMPL, L""}}},
      {"local extended code", {{Op::Control, static_cast<LONG>(0xC0000001u), nullptr, E_NOTIMPL, L""},
        kBind, {Op::Control, static_cast<LONG>(0xC0000001u), nullptr, E_NOTIMPL, L""}}},
      {"extended code unbound and bound",
       {{Op::Control, static_cast<LONG>(0x80000023u), nullptr, E_FAIL, L""},
        kBind,
        {Op::Control, static_cast<LONG>(0x80000023u), nullptr, E_NOTIMPL, L"Control 0x80000023 (null)\n"}}},
      {"standard codes unbound and bound; results pass unchanged",
       {{Op::Control, 8, L"<S/>", E_NOTIMPL, L""},
        kBind,
        {Op::Control, 0x00120308, L"<S/>", S_OK, L"Control 0x00120308 <S/>\n"},
        {Op::Script, 8, nullptr, 12, L""},
        {Op::Control, 8, nullptr, 12, L"Control 0x00000008 (null)\n"},
        {Op::Script, 9, nullptr, E_ACCESSDENIED, L""},
        {Op::Control, 9, nullptr, E_ACCESSDENIED, L"Control 0x00000009 (null)\n"},
        {Op::Control, 15, nullptr, S_OK, L"Control 0x0000000F (null)\n"},
        {Op::Control, 16, nullptr, S_OK, L"Control 0x00000010 (null)\n"}}},
      {"a refused process id leaves the object unbound; a later 14 binds afresh",
       {{Op::Script, 35, nullptr, E_ACCESSDENIED, L""},
        {Op::Control, 14, kBinding, E_ACCESSDENIED, kSetPid},
        {Op::Control, 8, nullptr, E_NOTIMPL, L""},
        {Op::Lock, -1, nullptr, E_NOTIMPL, L""},
        {Op::Script, 35, nullptr, S_FALSE, L""},
        {Op::Control, 14, kBinding, S_FALSE, kSetPid},
        {Op::Script, 35, nullptr, S_OK, L""},
        kBind,
        {Op::Control, 8, nullptr, S_OK, L"Control 0x00000008 (null)\n"}}},
      {"unlock before lock", {kBind, {Op::Unlock, 0, nullptr, E_FAIL, L""}}},
      {"lock unbound leaves no mark", {{Op::Lock, -1, nullptr, E_NOTIMPL, L""}, kBind, {Op::Read, 3, L"R", ZELHAL_E_NOT_LOCKED, L""}}},
      {"lock with no process id", {kBind, {Op::Lock, 0, nullptr, E_INVALIDARG, L""}}},
      {"read before lock, then with boundary 7 and 3 after it",
       {kBind,
        {Op::Read, 3, L"R", ZELHAL_E_NOT_LOCKED, L""},
        {Op::Lock, -1, nullptr, S_OK, L"Lock " + pid + L" 5000\n"},
        {Op::Read, 7, L"R", ZELHAL_E_BAD_SESSION_BOUNDARY, L""},
        {Op::Read, 0, L"R", ZELHAL_E_BAD_SESSION_BOUNDARY, L""},
        {Op::Read, 3, L"R", S_OK, L"Read R Meta 3\n"},
        {Op::Script, 0x102, nullptr, E_FAIL, L""},
        {Op::Read, 6, L"R", E_FAIL, L"Read R Meta 6\n"}}},
      {"the mark stays after a busy lock and a failed unlock",
       {kBind,
        {Op::Script, 0x100, nullptr, 170, L""},
        {Op::Lock, -1, nullptr, 170, L"Lock " + pid + L" 5000\n"},
        {Op::Read, 1, L"R", S_OK, L"Read R Meta 1\n"},
        {Op::Script, 0x101, nullptr, E_FAIL, L""},
        {Op::Unlock, 0, nullptr, E_FAIL, L"Unlock\n"},
        {Op::Read, 2, L"R", S_OK, L"Read R Meta 2\n"},
        {Op::Script, 0x101, nullptr, S_OK, L""},
        {Op::Unlock, 0, nullptr, S_OK, L"Unlock\n"},
        {Op::Read, 2, L"R", ZELHAL_E_NOT_LOCKED, L""},
        {Op::Unlock, 0, nullptr, E_FAIL, L""}}},
  };
}

// Runs the table against one service process. After each step it compares both the result and the
// calls that reached the service, so a call too many fails as surely as a missing one.
TEST_F(InProc, StepsGiveTheirResultsAndSendExactlyTheirCalls) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // CreateInstance on the smart pointer lets go of the object it held, so each case starts
    // unbound and without a lock mark.
    ASSERT_EQ(m_hal.CreateInstance(CLSID_ZELHALLMN45InProc, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // The scripted answers live in the service, which outlasts the cases. The case that scripts 9
    // to E_ACCESSDENIED, for one, never sets it back. Keys 0x100, 0x101 and 0x102 are the answers
    // to Lock, Unlock and Read. A new case that scripts another key needs it reset here as well.
    Script(35, S_OK);
    Script(8, S_OK);
    Script(9, S_OK);
    Script(0x100, S_OK);
    Script(0x101, S_OK);
    Script(0x102, S_OK);
    // Throws away whatever is still in the record, so that the first step is compared with its own
    // calls only.
    Record();
    int index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(index++));
      LONG status = -1;
      HRESULT hr = S_OK;
      switch (step.op) {
        case Op::Control: {
          std::wstring out;
          hr = Control(step.arg, step.text, &out);
          // Code 0 is the only code in the table whose output text is checked; for the others the
          // result and the record tell enough.
          if (step.arg == 0) {
            EXPECT_EQ(out, HalIdList());
          }
          break;
        }
        case Op::Lock:
          // The value -1 stands for our own process id because that is not known when the table is
          // written. Other values go through as they are, so the case with 0 does test a refused
          // id. The timeout of 5000 shows up again in the record.
          hr = m_hal->raw_LockScanner(step.arg == -1 ? static_cast<LONG>(GetCurrentProcessId()) : step.arg, &status, 5000);
          break;
        case Op::Unlock:
          hr = m_hal->raw_UnlockScanner(&status);
          break;
        case Op::Read: {
          // The names live until the end of this block, which covers the call. The service records
          // them in this order, so raster R with boundary 3 gives "Read R Meta 3".
          CComBSTR raster(step.text), meta(L"Meta");
          hr = m_hal->raw_Read(raster, meta, step.arg);
          break;
        }
        case Op::Script:
          Script(static_cast<unsigned>(step.arg), step.hr);
          // Script checks its own call, so the step's answer is copied here merely to satisfy the
          // common comparison below. The record must stay empty, since scripting is not recorded.
          hr = step.hr;
          break;
      }
      EXPECT_EQ(hr, step.hr);
      // Looking at the record also empties it, so this has to run once after every step; otherwise
      // the next step would be charged with these calls.
      EXPECT_EQ(Record(), step.record);
    }
  }
}

// Code 0 succeeds on an unbound object when its pointers are given, so each E_FAIL here is due to
// the one pointer left out. The input text may be null.
TEST_F(InProc, NullArgumentsFail) {
  BSTR out = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  EXPECT_EQ(m_hal->raw_Control(0, nullptr, nullptr, &in, &result), E_FAIL);
  EXPECT_EQ(m_hal->raw_Control(0, nullptr, &out, nullptr, &result), E_FAIL);
  EXPECT_EQ(m_hal->raw_Control(0, nullptr, &out, &in, nullptr), E_FAIL);
  // The second and third calls did pass a place for the output, and it must still be untouched:
  // the pointers are checked before the list is made.
  EXPECT_EQ(out, nullptr);
  // This object is neither bound nor locked, which would give E_FAIL for the unlock and E_NOTIMPL
  // for the lock. E_INVALIDARG shows that the status pointer is checked before either state.
  EXPECT_EQ(m_hal->raw_UnlockScanner(nullptr), E_INVALIDARG);
  EXPECT_EQ(m_hal->raw_LockScanner(1, nullptr, 0), E_INVALIDARG);
}

TEST_F(InProc, DllPathNamesThePluginBesideTheModule) {
  // Building the pointer from m_hal asks the object for the interface, and a refusal leaves it
  // null, hence the assertion before it is used.
  _com_ptr_t<IZELUIModule> ui(m_hal);
  ASSERT_TRUE(ui);
  BSTR path = nullptr;
  ASSERT_EQ(ui->raw_DLLPath(&path), S_OK);
  // The folder is that of kModulePath, from which the module was loaded; only the file name
  // differs.
  EXPECT_EQ(std::wstring(path), L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll");
  SysFreeString(path);
  EXPECT_EQ(ui->raw_DLLPath(nullptr), E_FAIL);
}

TEST_F(InProc, InterfacesAnswerOnOneObjectAndTheModuleCodesCarryEscapedNames) {
  _com_ptr_t<IZELModule> module(m_hal);
  _com_ptr_t<IZELMemMgr> memory(m_hal);
  _com_ptr_t<IDispatch> dispatch(m_hal);
  ASSERT_TRUE(module && memory && dispatch);
  // COM requires that asking for IUnknown through any interface of an object gives the same
  // pointer, so these two must be equal although b is reached through the memory manager
  // interface.
  _com_ptr_t<IUnknown> a(m_hal), b(memory);
  EXPECT_EQ(a.GetInterfacePtr(), b.GetInterfacePtr()) << "one identity";
  // Holds all five characters that XML reserves, so a missing escape shows in the record.
  CComBSTR name(L"A<&>\"'");
  EXPECT_EQ(memory->raw_CreateMMFile(name, 4096), E_NOTIMPL) << "unbound";
  ASSERT_EQ(Control(14, kBinding), S_OK);
  // Drops the two calls made by binding, which would otherwise stand at the front of the record
  // compared below.
  Record();
  EXPECT_EQ(memory->raw_CreateMMFile(name, 4096), S_OK);
  EXPECT_EQ(memory->raw_ReleaseMMFile(name), S_OK);
  // A null name is sent as an empty element, and a size of -1 is passed on as it is.
  EXPECT_EQ(memory->raw_CreateMMFile(nullptr, -1), S_OK);
  // Creating goes out as code 0x14 (20) and releasing as 0x15 (21), both through the service's
  // Control. The release carries no size.
  EXPECT_EQ(Record(),
            L"Control 0x00000014 <Parameters><MMFName>A&lt;&amp;&gt;&quot;&apos;</MMFName><ReqSize>4096</ReqSize></Parameters>\n"
            L"Control 0x00000015 <Parameters><MMFName>A&lt;&amp;&gt;&quot;&apos;</MMFName></Parameters>\n"
            L"Control 0x00000014 <Parameters><MMFName></MMFName><ReqSize>-1</ReqSize></Parameters>\n");
  std::wstring out;
  BSTR xmlOut = nullptr;
  VARIANT in, result;
  VariantInit(&in);
  VariantInit(&result);
  // The object is bound by now, and code 0 still gives the HAL's own list.
  EXPECT_EQ(module->raw_Control(0, nullptr, &xmlOut, &in, &result), S_OK) << "IZELModule::Control is the same";
  EXPECT_EQ(std::wstring(xmlOut), HalIdList());
  SysFreeString(xmlOut);
}

// An outer object that aggregates the in-process HAL.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown with itself and leaves every other interface to the inner object, so inner
  // must be set before anything else is asked for.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, because the object lives on the test's stack; the test reads
  // the count to see who holds it.
  ULONG Release() override { return --refs; }
  // Not counted here: the test owns this reference and releases it itself.
  IUnknown* inner = nullptr;
  ULONG refs = 1;
};

TEST_F(InProc, AggregatedObjectDelegatesToItsOuter) {
  Outer outer;
  IUnknown* inner = nullptr;
  // With an outer object COM lets a creator ask for IUnknown only, so asking for IZELHAL at once
  // must fail.
  EXPECT_EQ(CoCreateInstance(CLSID_ZELHALLMN45InProc, &outer, CLSCTX_INPROC_SERVER, IID_IZELHAL,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
  // This IUnknown is the inner object's own, the one that does not delegate to the outer. It
  // controls the inner object's lifetime.
  ASSERT_EQ(CoCreateInstance(CLSID_ZELHALLMN45InProc, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            S_OK);
  outer.inner = inner;
  IZELHAL* hal = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IZELHAL, reinterpret_cast<void**>(&hal)), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the interface counts on the outer object";
  IUnknown* identity = nullptr;
  // Asked through the inner object's interface, the identity must be the outer object. The count
  // goes from 2 to 3 here and falls back to 1 with the two releases.
  ASSERT_EQ(hal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  identity->Release();
  hal->Release();
  EXPECT_EQ(outer.refs, 1u);
  // Released last, since hal belonged to this object. A result of 0 shows that no reference to the
  // inner object is left.
  EXPECT_EQ(inner->Release(), 0u);
}

// The module's type library: the one coclass, creatable and aggregatable, with IZELHAL as its
// default interface and the three other interfaces, found in their own (imported) libraries.
TEST(InProcRegistration, TypeLibraryDescribesTheClass) {
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  // The coclass refers to interfaces described in other libraries, which are found through their
  // registration, so these must be registered before the module's library is read.
  ASSERT_EQ(lmn45::zel::RegisterZelTypeLibraries(false), S_OK);
  ITypeLib* typeLib = nullptr;
  // REGKIND_NONE loads the library without registering it, so the test reads what is inside the
  // module.
  ASSERT_EQ(LoadTypeLibEx(kModulePath, REGKIND_NONE, &typeLib), S_OK);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the texts of the library itself instead of one of its types.
  ASSERT_EQ(typeLib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(lmn45::com::testing::TakeText(name), L"ZELHALLMN45InProcLib");
  EXPECT_EQ(lmn45::com::testing::TakeText(help), L"ZELHALLMN45InProc 1.0 Type Library");
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(lmn45::com::reg::GuidText(attr->guid), INPROC_TLB_ID);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  typeLib->ReleaseTLibAttr(attr);
  ASSERT_EQ(typeLib->GetTypeInfoCount(), 1u) << "the coclass alone: its interfaces are imported";
  const lmn45::com::testing::Coclass expected{L"ZELHALLMN45InProc",
                                              L"ZELHALLMN45InProc Class",
                                              CLSID_ZELHALLMN45InProc,
                                              TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE,
                                              {{L"IZELHAL", IID_IZELHAL, IMPLTYPEFLAG_FDEFAULT},
                                               {L"IZELModule", IID_IZELModule, 0},
                                               {L"IZELMemMgr", IID_IZELMemMgr, 0},
                                               {L"IZELUIModule", IID_IZELUIModule, 0}}};
  EXPECT_EQ(lmn45::com::testing::CoclassAt(typeLib, 0), expected);
  typeLib->Release();
}

using lmn45::com::testing::Classes;

// The complete set of keys and values after registering. A plain entry is a key, "[]=" gives its
// default value and "[Name]=" a named one. CurVer leads from the name without a version to the one
// ending in ".1".
std::set<std::wstring> ScriptKeys() {
  const std::wstring appId = std::wstring(L"AppID\\") + INPROC_APPID, clsid = std::wstring(L"CLSID\\") + INPROC_CLSID_TEXT;
  const std::wstring ip1 = L"ZELHALLMN45InProc.ZELHALLMN45InProc.1", ip = L"ZELHALLMN45InProc.ZELHALLMN45InProc";
  const std::wstring lib = std::wstring(L"TypeLib\\") + INPROC_TLB_ID;
  return {L"AppID", appId, appId + L" []=lmn45halinproc", L"AppID\\lmn45halinproc.DLL",
          std::wstring(L"AppID\\lmn45halinproc.DLL [AppID]=") + INPROC_APPID, ip1, ip1 + L" []=ZELHALLMN45InProc Class",
          ip1 + L"\\CLSID", ip1 + L"\\CLSID []=" + INPROC_CLSID_TEXT, ip, ip + L" []=ZELHALLMN45InProc Class",
          ip + L"\\CLSID", ip + L"\\CLSID []=" + INPROC_CLSID_TEXT, ip + L"\\CurVer", ip + L"\\CurVer []=" + ip1, L"CLSID",
          clsid, clsid + L" []=ZELHALLMN45InProc Class", clsid + L"\\ProgID", clsid + L"\\ProgID []=" + ip1,
          clsid + L"\\VersionIndependentProgID", clsid + L"\\VersionIndependentProgID []=" + ip, clsid + L"\\Programmable",
          clsid + L"\\InprocServer32", clsid + L"\\InprocServer32 []=" + kModulePath,
          clsid + L"\\InprocServer32 [ThreadingModel]=Both", clsid + L"\\TypeLib",
          clsid + L"\\TypeLib []=" + INPROC_TLB_ID, clsid + L"\\Implemented Categories",
          clsid + L"\\Implemented Categories\\" + ZEL_MODULE_CATEGORY_ID, L"TypeLib", lib, lib + L"\\1.0",
          lib + L"\\1.0 []=ZELHALLMN45InProc 1.0 Type Library", lib + L"\\1.0\\0", lib + L"\\1.0\\0\\win64",
          lib + L"\\1.0\\0\\win64 []=" + kModulePath, lib + L"\\1.0\\FLAGS", lib + L"\\1.0\\FLAGS []=0",
          lib + L"\\1.0\\HELPDIR", lib + L"\\1.0\\HELPDIR []=C:\\Program Files\\Kestrelon\\LMN45"};
}

// Per machine first: DllInstall("user") switches the module to per-user registration for good.
TEST(InProcRegistration, RegistrationLeavesExactlyTheScriptsKeys) {
  // The module loads from a staged root once per process, also when this test runs alone.
  lmn45::testing::TempRoot loadRoot{lmn45::testing::TempRoot::Staged};
  // The first Export call loads the module from the staged tree, so it must come after loadRoot.
  auto install = Export<HRESULT (*)(BOOL, LPCWSTR)>("DllInstall");
  auto unregisterServer = Export<HRESULT_FN>("DllUnregisterServer");
  ASSERT_TRUE(install && unregisterServer);
  const struct {
    const char* name;
    const wchar_t* commandLine;
    HKEY hive, other;
  } cases[] = {
      {"per machine", L"", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER},
      {"per user", L"USER", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each round, so the keys left by the per-machine round cannot show up in the
    // per-user one.
    lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
    ASSERT_EQ(install(TRUE, c.commandLine), S_OK);
    // Comparing whole sets reports a key too many as well as one missing, and the next line checks
    // that the other hive got nothing.
    EXPECT_EQ(Classes(c.hive), ScriptKeys());
    EXPECT_TRUE(Classes(c.other).empty());
    ASSERT_EQ(install(FALSE, c.commandLine), S_OK);
    EXPECT_EQ(Classes(c.hive), (std::set<std::wstring>{L"AppID", L"CLSID", L"TypeLib"}))
        << "only the keys never removed stay";
    EXPECT_EQ(unregisterServer(), S_OK) << "unregistering what is gone";
  }
}

}  // namespace
