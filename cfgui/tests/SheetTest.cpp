// The property-page exports as a property sheet calls them, in a process that has no
// QApplication of its own: the pages' library makes it and drops it.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cfgui/tests/FakeHal.h"
#include "hosts/sheethost/PropertySheetHost.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/Com.h"
#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemVersion.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::cfgui::testing {
namespace {

using lmn45::outside::PropertySheetHost;
using lmn45::outside::SheetLayout;

// Calls the page library's exports through a host sheet while a fake HAL records what the pages
// ask of it. The fixture writes the device's registry strings and registers a class factory that
// hands out the fake, which has to happen before a sheet opens. The tests then judge the pages by
// their traces: the fake's calls and reference count, the window rectangles, HWProps.ini and
// whether a QCoreApplication exists. Each sheet is a local of its test, so it is gone before
// TearDown revokes the factory.
constexpr wchar_t kDeviceKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
// Reaches the HAL as text inside the open request, whereas kHalClass is the class the HAL object
// is created from.
constexpr wchar_t kHalClsid[] = L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}";
constexpr wchar_t kHalClass[] = L"{5E1B33C6-0D41-4D0E-9C55-1B0F3C0B7A21}";
// Well formed, but differs from kHalClass in its last digit and is never registered, so creating
// an object of it fails.
constexpr wchar_t kNoClass[] = L"{5E1B33C6-0D41-4D0E-9C55-1B0F3C0B7A22}";
constexpr wchar_t kModule[] = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll";

// A failed assertion here leaves only this helper, not the SetUp that called it.
void WriteMachineString(const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the terminating null: "LMN45" has 5 characters and is stored
  // as 6 wide characters.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Hands out the test's one fake HAL and counts how often it was asked.
class HalFactory final : public lmn45::com::RefCounted<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    ++creations;
    // No object is made: QueryInterface adds a reference to the shared fake, so its reference
    // count shows how many holders are left.
    return hal->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  // Borrowed without a reference of its own, so the fixture has to keep the fake alive until the
  // factory is revoked.
  FakeHal* hal = nullptr;
  int creations = 0;
};

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    setenv("XDG_DATA_HOME", (m_root.Path() + "/xdg").c_str(), 1);
    WriteMachineString(L"HAL_CLSID", kHalClsid);
    WriteMachineString(L"INPROC_CLSID", kHalClass);
    WriteMachineString(L"FriendlyName", L"Kestrelon Lumerin N45 #2");
    WriteMachineString(L"HAL_MODEL", L"LMN45");
    m_hal = new FakeHal;
    // Open and close succeed unless a test replaces the answer before it opens the sheet.
    m_hal->answers[ZELHAL_CC_OPEN] = {S_OK, L"<Result/>"};
    m_hal->answers[ZELHAL_CC_CLOSE] = {S_OK, L"<Result/>"};
    m_factory = new HalFactory;
    m_factory->hal = m_hal;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(kHalClass, &clsid), S_OK);
    // Multiple use lets one registration serve several creations, which the retry test relies on.
    ASSERT_EQ(CoRegisterClassObject(clsid, m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie), S_OK);
  }
  void TearDown() override {
    // Revoking comes first, so that no creation can reach the factory once the fixture gives up
    // its references to it and to the fake.
    CoRevokeClassObject(m_cookie);
    m_factory->Release();
    m_hal->Release();
    lmn45::platform::SetWindowsVersionForTesting(0);
    CoUninitialize();
  }
  std::unique_ptr<PropertySheetHost> MakeSheet(const SheetLayout& layout = {}) {
    auto sheet = std::make_unique<PropertySheetHost>(layout);
    // gtest's ASSERT macros need a function returning void, so a failed load is recorded here and
    // the test goes on.
    EXPECT_TRUE(sheet->Load(kModule));
    return sheet;
  }
  // Screen coordinates, so the rectangles of the sheet, its tab control, buttons and pages can be
  // compared directly.
  static RECT Rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }
  std::string Ini() {
    std::string host;
    lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\HWProps.ini", host);
    // A missing file reads as an empty string, so a search for a setting in it fails.
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  FakeHal* m_hal = nullptr;
  HalFactory* m_factory = nullptr;
  DWORD m_cookie = 0;
};

TEST_F(SheetTest, CountAndNamesMakeAndDropTheApplication) {
  auto sheet = MakeSheet();
  EXPECT_EQ(sheet->getCount(), 2);
  // The count is 2, yet index 2 still has a name; 3 and -1 are refused and must leave the caller's
  // string as it was.
  struct Case {
    int page;
    BOOL result;
    const wchar_t* name;
  } cases[] = {{0, TRUE, L"Device settings"},     {1, TRUE, L"Driver settings"}, {2, TRUE, L"Application settings"},
               {3, FALSE, L"untouched"},          {-1, FALSE, L"untouched"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    BSTR name = SysAllocString(L"untouched");
    BSTR before = name;
    EXPECT_EQ(sheet->getName(c.page, &name), c.result);
    EXPECT_EQ(std::wstring(name), c.name);
    // When getName put a new string in place, the old one is still ours to free. For page 3 the
    // pointer is unchanged, and freeing both would free the same string twice.
    if (name != before) SysFreeString(before);
    SysFreeString(name);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);  // made for the name, dropped again
  }
}

TEST_F(SheetTest, TwoPagesShareOneHalUntilTheLastIsDestroyed) {
  auto sheet = MakeSheet();
  ASSERT_EQ(sheet->Open(kHalClass, kHalClsid), 2);
  EXPECT_EQ(sheet->Names(), (std::vector<std::wstring>{L"Device settings", L"Driver settings"}));
  EXPECT_EQ(m_factory->creations, 1);
  ASSERT_EQ(m_hal->Controls(ZELHAL_CC_OPEN).size(), 1u);
  EXPECT_EQ(m_hal->Controls(ZELHAL_CC_OPEN)[0].xmlIn, std::wstring(L"<HAL_CLSID>\r\n\t") + kHalClsid + L"\r\n</HAL_CLSID>");
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  wchar_t title[128];
  GetWindowTextW(sheet->Sheet(), title, 128);
  // The sheet's title is the FriendlyName written in SetUp followed by "Properties".
  EXPECT_STREQ(title, L"Kestrelon Lumerin N45 #2 Properties");
  EXPECT_FALSE(sheet->Changes().empty());  // the driver page's load marks it changed

  // CreateHWPropPage(2) touches nothing.
  size_t calls = m_hal->calls.size();
  EXPECT_FALSE(sheet->create(2, nullptr, sheet->PageWindow(0), nullptr, kHalClass, kHalClsid, nullptr));
  EXPECT_EQ(m_hal->calls.size(), calls);

  ULONG references = m_hal->References();
  // One page is left after this, so the HAL must see no call and the application must stay.
  sheet->destroy(1);
  EXPECT_EQ(m_hal->calls.size(), calls);
  EXPECT_NE(QCoreApplication::instance(), nullptr);
  sheet->destroy(0);
  std::vector<std::string> sequence = m_hal->Sequence();
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around to a huge
  // value.
  ASSERT_GE(sequence.size(), 2u);
  EXPECT_EQ(sequence[sequence.size() - 2], "unlock");
  EXPECT_EQ(sequence.back(), "control 15");
  EXPECT_EQ(references, 4u);  // the test's, the exports' and one per page
  EXPECT_EQ(m_hal->References(), 1u);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  // Nothing more to destroy: nothing happens.
  sheet->destroy(0);
  EXPECT_EQ(m_hal->Sequence(), sequence);
}

TEST_F(SheetTest, ARefusedOpenThenARetry) {
  auto sheet = MakeSheet();
  // 170 is positive, so SUCCEEDED would accept it; the page must still treat this open as refused.
  m_hal->answers[ZELHAL_CC_OPEN] = {170, L"<Result/>"};
  ULONG references = m_hal->References();
  EXPECT_FALSE(sheet->create(0, nullptr, sheet->Tab(), nullptr, kHalClass, kHalClsid, nullptr));
  EXPECT_EQ(m_hal->References(), references);  // released again
  m_hal->answers[ZELHAL_CC_OPEN] = {S_OK, L"<Result/>"};
  EXPECT_EQ(sheet->Open(kHalClass, kHalClsid), 2);
  // The refused attempt gave its HAL back, so the retry creates another: one creation each.
  EXPECT_EQ(m_factory->creations, 2);
  sheet->Close();
  EXPECT_EQ(m_hal->References(), references);
}

TEST_F(SheetTest, AClassThatCannotBeMadeGivesPagesWithoutDevice) {
  // The first class id parses but is not registered, the second does not parse at all; both must
  // end in two pages and an untouched HAL.
  struct Case {
    const wchar_t* halClass;
  } cases[] = {{kNoClass}, {L"not a clsid"}};
  for (const Case& c : cases) {
    auto sheet = MakeSheet();
    EXPECT_EQ(sheet->Open(c.halClass, kHalClsid), 2);
    EXPECT_TRUE(m_hal->calls.empty());
    sheet->Close();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

TEST_F(SheetTest, TheSheetGrowsWhenTheTabControlIsTooSmall) {
  struct Case {
    const char* name;
    SheetLayout layout;
    bool grows;
  } cases[] = {
      {"large enough",
       SheetLayout{{0, 0, 1000, 1000}, {3, 22}, {7, 7, 967, 907}, {11, 29, 961, 901},
                   {{600, 920, 675, 943}, {680, 920, 755, 943}, {760, 920, 835, 943}, {840, 920, 915, 943}}},
       false},
      {"too small",
       SheetLayout{{100, 80, 300, 280}, {3, 22}, {7, 7, 157, 107}, {11, 29, 151, 101},
                   {{10, 150, 40, 170}, {50, 150, 80, 170}, {90, 150, 120, 170}, {130, 150, 160, 170}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = MakeSheet(c.layout);
    // Taken before the pages exist, as the reference for every shift measured after Open.
    RECT S = Rect(sheet->Sheet()), T = Rect(sheet->Tab()), B = Rect(sheet->Button(IDOK)),
         H = Rect(sheet->Button(IDHELP));
    ASSERT_EQ(sheet->Open(kHalClass, kHalClsid), 2);
    RECT T2 = Rect(sheet->Tab()), S2 = Rect(sheet->Sheet());
    // Growth of the tab control. The sheet must grow and the buttons move by the same amounts: 40
    // wider and 60 taller would put OK 40 further right and 60 lower. In the large layout both are
    // 0, so the same checks prove that nothing moved.
    LONG dx = T2.right - T.right, dy = T2.bottom - T.bottom;
    EXPECT_EQ(dx > 0 || dy > 0, c.grows);
    EXPECT_EQ(S2.right - S2.left, (S.right - S.left) + dx);
    EXPECT_EQ(S2.bottom - S2.top, (S.bottom - S.top) + dy);
    EXPECT_EQ(Rect(sheet->Button(IDOK)).left, B.left + dx);
    EXPECT_EQ(Rect(sheet->Button(IDOK)).top, B.top + dy);
    EXPECT_EQ(Rect(sheet->Button(IDHELP)).left, H.left + dx);
    // The tab control holds each page window with its frame, and the buttons stay below it.
    for (int page = 0; page < 2; ++page) {
      RECT P = Rect(sheet->PageWindow(page));
      EXPECT_LE(P.right + 3, T2.right) << page;
      EXPECT_LE(P.bottom + 3, T2.bottom) << page;
    }
    EXPECT_GE(Rect(sheet->Button(IDOK)).top, T2.bottom);
    if (c.grows) {
      EXPECT_GE(lmn45::platform::window::RedrawCount(sheet->Sheet()), 1);
    } else {
      EXPECT_EQ(lmn45::platform::window::RedrawCount(sheet->Sheet()), 0);
    }
    // Growing the sheet must not leave a window locked against redrawing.
    EXPECT_EQ(lmn45::platform::window::LockedWindow(), nullptr);
    sheet->Close();
  }
}

TEST_F(SheetTest, ApplyWritesTheIniEveryTime) {
  auto sheet = MakeSheet();
  ASSERT_EQ(sheet->Open(kHalClass, kHalClsid), 2);
  sheet->PressApply();
  EXPECT_NE(Ini().find("DriversProfile=@Last@used@"), std::string::npos);
  std::string host;
  lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\HWProps.ini", host);
  // With the file gone, the next apply has to write it again although no setting changed in
  // between.
  std::filesystem::remove(host);
  EXPECT_TRUE(sheet->apply(1));
  EXPECT_NE(Ini().find("TWAIN_AutoXfer=0"), std::string::npos);
  sheet->PressOk();
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(SheetTest, InExplorerBeforeVistaOneDestructionTakesAllPages) {
  // Only the first case has both a major version below 6 and Explorer as the executable; each of
  // the others misses one condition.
  struct Case {
    const char* name;
    DWORD major;
    const wchar_t* executable;
    bool all;
  } cases[] = {
      {"XP in Explorer", 5, L"C:\\WINDOWS\\Explorer.EXE", true},
      {"XP elsewhere", 5, L"C:\\WINDOWS\\system32\\rundll32.exe", false},
      {"Vista in Explorer", 6, L"C:\\Windows\\explorer.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Path and version are set before the sheet is made, so the library sees them from its loading
    // on.
    lmn45::module::SetExecutablePath(c.executable);
    lmn45::platform::SetWindowsVersionForTesting(c.major, 1);
    auto sheet = MakeSheet();
    ASSERT_EQ(sheet->Open(kHalClass, kHalClsid), 2);
    sheet->destroy(0);
    // The application goes with the last page, so its absence after one destroy shows that both
    // pages were taken.
    EXPECT_EQ(QCoreApplication::instance() == nullptr, c.all);
    // In the first case no page is left and this must do no harm; in the others it removes the
    // remaining page and with it the application.
    sheet->destroy(1);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
  }
}

}  // namespace
}  // namespace lmn45::cfgui::testing
