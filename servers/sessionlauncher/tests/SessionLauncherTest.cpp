// The session launcher as the HAL service creates and calls it: through the session moniker of
// the console session, in its own process.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/Com.h"
#include "platform/com/Moniker.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "platform/testing/TempRoot.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"

namespace lmn45::outside::sessionlauncher {
namespace {

// The GUID after "clsid:" has to be the class that RegisterLauncher registers, or the creating
// tests fail.
constexpr wchar_t kDisplayName[] = L"Session:Console!clsid:6378A557-D8FF-4A2C-953F-65EE36600858";

// The root member is constructed before SetUp and destroyed after TearDown, so COM starts and
// stops while the temporary drive tree is in place. The multithreaded apartment spares the test
// thread a message loop.
class SessionLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // Bind context, moniker, class object, instance: the first failing step's result.
  HRESULT CreateInConsoleSession(IKesSessionLauncher** launcher) {
    IBindCtx* context = nullptr;
    HRESULT hr = CreateBindCtx(0, &context);
    if (FAILED(hr)) return hr;
    IMoniker* moniker = nullptr;
    ULONG eaten = 0;
    hr = MkParseDisplayName(context, kDisplayName, &eaten, &moniker);
    IClassFactory* factory = nullptr;
    // Each step runs only if the one before succeeded. After a failure the later pointers are
    // still null, which is why the releases below test them, and the caller's launcher pointer is
    // not touched unless CreateInstance is reached.
    if (SUCCEEDED(hr)) hr = moniker->BindToObject(context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IKesSessionLauncher, reinterpret_cast<void**>(launcher));
    if (factory) factory->Release();
    if (moniker) moniker->Release();
    context->Release();
    return hr;
  }

  testing::TempRoot root{testing::TempRoot::Staged};
};

TEST_F(SessionLauncherTest, AnswersTheSessionUsersSidThroughTheSessionMoniker) {
  ASSERT_EQ(RegisterLauncher(), S_OK);
  IKesSessionLauncher* launcher = nullptr;
  ASSERT_EQ(CreateInConsoleSession(&launcher), S_OK);
  IKesSessionValues* values = nullptr;
  ASSERT_EQ(launcher->QueryInterface(IID_IKesSessionValues, reinterpret_cast<void**>(&values)), S_OK);

  struct Case {
    const wchar_t* name;
    HRESULT result;
    std::wstring value;
  };
  // The expected SID comes from the test's own token, so the first row holds only if the launcher
  // process runs as the same user as the test.
  security::SidBytes user = security::TokenUserSid();
  const Case cases[] = {
      {L"UserSID", S_OK, security::SidText(user.data())},
      {L"usersid", E_INVALIDARG, L""},
      {L"UserName", E_INVALIDARG, L""},
      {nullptr, E_INVALIDARG, L""},
  };
  // "usersid" differs from the accepted name only in case and "UserName" is another name
  // altogether; the last row passes a null BSTR. All three must be refused without a value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? std::string(c.name, c.name + std::wcslen(c.name)) : std::string("null"));
    BSTR name = c.name ? SysAllocString(c.name) : nullptr;
    BSTR value = nullptr;
    EXPECT_EQ(values->raw_GetValue(name, &value), c.result);
    // A null BSTR reads as empty text here, so a refused call that leaves value null matches the
    // L"" in its row.
    EXPECT_EQ(value ? std::wstring(value, SysStringLen(value)) : std::wstring(), c.value);
    SysFreeString(value);
    SysFreeString(name);
  }
  // Makes sure the first row compared a real SID text and not two empty ones.
  EXPECT_FALSE(security::SidText(user.data()).empty());
  values->Release();
  launcher->Release();
}

// Each release of the last launcher ends its process; the next creation, right after, reaches
// that process while it still runs or starts a new one, and never fails.
TEST_F(SessionLauncherTest, ALauncherMadeRightAfterTheLastOneWasReleasedIsCreated) {
  ASSERT_EQ(RegisterLauncher(), S_OK);
  // Whether a creation meets the old process or a new one depends on timing, so a single turn
  // would prove little.
  for (int turn = 0; turn < 40; ++turn) {
    SCOPED_TRACE(turn);
    IKesSessionLauncher* launcher = nullptr;
    ASSERT_EQ(CreateInConsoleSession(&launcher), S_OK);
    IKesSessionValues* values = nullptr;
    ASSERT_EQ(launcher->QueryInterface(IID_IKesSessionValues, reinterpret_cast<void**>(&values)), S_OK);
    BSTR name = SysAllocString(L"UserSID");
    BSTR value = nullptr;
    EXPECT_EQ(values->raw_GetValue(name, &value), S_OK);
    SysFreeString(value);
    SysFreeString(name);
    // Both references have to go: either one left would keep the object alive, and its process
    // would not begin to quit before the next turn.
    values->Release();
    launcher->Release();
  }
}

TEST_F(SessionLauncherTest, UnregisteredLauncherIsNotCreated) {
  IKesSessionLauncher* launcher = nullptr;
  // The fresh root starts without the class; the second attempt below shows that registering and
  // then unregistering leads back to the same result.
  EXPECT_EQ(CreateInConsoleSession(&launcher), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(RegisterLauncher(), S_OK);
  ASSERT_EQ(UnregisterLauncher(), S_OK);
  EXPECT_EQ(CreateInConsoleSession(&launcher), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(launcher, nullptr);
}

}  // namespace
}  // namespace lmn45::outside::sessionlauncher
