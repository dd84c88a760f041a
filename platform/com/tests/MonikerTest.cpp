// The session moniker, and in-process servers unloaded by CoFreeUnusedLibraries once their
// DllCanUnloadNow allows it.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Com.h"
#include "platform/com/Moniker.h"
#include "platform/com/RegistryText.h"
#include "platform/com/tests/ComTest.h"
#include "platform/com/tests/TestObjects.h"
#include "platform/module/Module.h"
#include "platform/session/Session.h"

namespace {

// The display names below spell this class as text, so a change here must be repeated in the clsid
// string of DisplayNamesAndBinding.
constexpr CLSID kLauncherClass = {0x1F0A1002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x02}};
constexpr CLSID kModuleCounterClass = {0x1F0A1001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01}};

using SessionMoniker = ComTest;

// Registers a factory as a local server, then parses each display name, reads it back and binds
// it. Binding has to reach that same factory object, and the reference counts must balance at the
// end.
TEST_F(SessionMoniker, DisplayNamesAndBinding) {
  std::atomic<int> alive{0};
  TestCounterFactory factory(&alive);
  DWORD cookie = 0;
  // The factory lives on the stack, so the registration has to be revoked before the test returns.
  ASSERT_EQ(CoRegisterClassObject(kLauncherClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  const std::wstring console = std::to_wstring(WTSGetActiveConsoleSessionId());
  // The text of kLauncherClass without braces: the bytes 80 00 form the group 8000 and the
  // remaining six form 000000001002.
  const std::wstring clsid = L"1F0A1002-0000-4000-8000-000000001002";
  struct Case {
    const char* name;
    std::wstring display;
    HRESULT parsed;
    HRESULT bound;
  };
  // The bound column is compared only when parsing produced a moniker, so it plays no part in the
  // MK_E_SYNTAX rows. The row for another session adds 5 to the console's number: such a name
  // parses, and only binding refuses it.
  const Case cases[] = {
      {"console session", L"Session:Console!clsid:" + clsid, S_OK, S_OK},
      {"session 0", L"Session:0!clsid:" + clsid, S_OK, S_OK},
      {"the console's number, closing colon", L"Session:" + console + L"!clsid:" + clsid + L":", S_OK, S_OK},
      {"any case", L"session:CONSOLE!CLSID:" + clsid, S_OK, S_OK},
      {"another session", L"Session:" + std::to_wstring(WTSGetActiveConsoleSessionId() + 5) + L"!clsid:" + clsid, S_OK,
       MK_E_UNAVAILABLE},
      {"braced class", L"Session:Console!clsid:{" + clsid + L"}", MK_E_SYNTAX, S_OK},
      {"no session part", L"clsid:" + clsid, MK_E_SYNTAX, S_OK},
      {"session not a number", L"Session:One!clsid:" + clsid, MK_E_SYNTAX, S_OK},
      {"not a class", L"Session:Console!progid:Some.Thing", MK_E_SYNTAX, S_OK},
      {"short class", L"Session:Console!clsid:1F0A1002", MK_E_SYNTAX, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IBindCtx* context = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    IMoniker* moniker = nullptr;
    // Starts at a value no row expects, so a failed parse has to write the 0 itself.
    ULONG eaten = 99;
    EXPECT_EQ(MkParseDisplayName(context, c.display.c_str(), &eaten, &moniker), c.parsed);
    EXPECT_EQ(eaten, c.parsed == S_OK ? c.display.size() : 0u);
    if (moniker) {
      LPOLESTR name = nullptr;
      ASSERT_EQ(moniker->GetDisplayName(context, nullptr, &name), S_OK);
      // The name comes back as it was typed, keeping its letter case and any closing colon.
      EXPECT_EQ(std::wstring(name), c.display);
      CoTaskMemFree(name);
      IClassFactory* bound = nullptr;
      EXPECT_EQ(moniker->BindToObject(context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&bound)), c.bound);
      if (bound) {
        EXPECT_EQ(bound, static_cast<IClassFactory*>(&factory)) << "the class object of the console session";
        _com_ptr_t<ITestCounter> counter;
        EXPECT_EQ(bound->CreateInstance(nullptr, ITestCounter::kIid, reinterpret_cast<void**>(&counter)), S_OK);
        // Every bind creates a new counter, so the sum starts from zero in each row.
        EXPECT_EQ(counter->Add(3), 3);
        bound->Release();
      }
      moniker->Release();
    }
    context->Release();
  }
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.Refs(), 0u) << "every reference was given back";
}

// The context takes its own reference to a registered object and drops it in ReleaseBoundObjects,
// which the alive count makes visible.
TEST_F(SessionMoniker, TheBindContextHoldsBoundObjectsUntilReleased) {
  std::atomic<int> alive{0};
  IBindCtx* context = nullptr;
  ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
  auto* counter = new TestCounter(&alive);
  EXPECT_EQ(context->RegisterObjectBound(counter), S_OK);
  // Gives up the creating reference, so the one held by the context is all that keeps the counter
  // alive.
  counter->Release();
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(context->ReleaseBoundObjects(), S_OK);
  EXPECT_EQ(alive, 0);
  // The list was emptied just above, so there is no registration left to revoke.
  EXPECT_EQ(context->RevokeObjectBound(counter), MK_E_NOOBJECT);
  context->Release();
}

using InprocServers = ComTest;

TEST_F(InprocServers, AModuleIsFreedOnlyWhenItsObjectsAreGone) {
  const wchar_t* path = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45comtest.dll";
  // The null value name writes the key's default value, where COM looks for the path of an
  // in-process server.
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE,
                                         L"Software\\Classes\\CLSID\\" + lmn45::com::reg::GuidText(kModuleCounterClass) +
                                             L"\\InprocServer32",
                                         nullptr, path),
            ERROR_SUCCESS);
  _com_ptr_t<ITestCounter> counter;
  ASSERT_EQ(counter.CreateInstance(kModuleCounterClass, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  // GetModuleHandleW adds no reference to the module, so these checks do not themselves keep it
  // loaded.
  EXPECT_NE(GetModuleHandleW(path), nullptr);
  CoFreeUnusedLibraries();
  EXPECT_NE(GetModuleHandleW(path), nullptr) << "an object of the module lives";
  EXPECT_EQ(counter->Add(2), 2);
  // Releases the last object; the module may go only at the next CoFreeUnusedLibraries, not at
  // this line.
  counter = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(path), nullptr) << "DllCanUnloadNow allowed it";
  // The registry entry is still there, so the class can be created again after its module was
  // unloaded.
  ASSERT_EQ(counter.CreateInstance(kModuleCounterClass, nullptr, CLSCTX_INPROC_SERVER), S_OK) << "loaded again";
  counter = nullptr;
  CoFreeUnusedLibraries();
}

}  // namespace
