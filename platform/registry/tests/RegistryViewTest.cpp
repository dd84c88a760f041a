// The 32-bit view and the merged classes view.
#include <gtest/gtest.h>

#include "platform/module/ProcessBits.h"
#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

// GoogleTest builds a new fixture for each test, so each has its own m_root. TearDown withdraws
// the 32-bit declaration even when a test stops at a failed ASSERT, so the process-wide setting
// can't leak into the next test.
class RegistryViews : public ::testing::Test {
 protected:
  void TearDown() override { module::DeclareProcess32Bit(false); }
  testing::TempRoot m_root;
};

struct ViewCase {
  HKEY root;
  const wchar_t* opened;    // path opened in the 32-bit view
  const wchar_t* physical;  // where the key lives (64-bit view)
};

// Creates each key through the 32-bit view, then looks for its physical path through the 64-bit
// view. The first row ends up below WOW6432Node, so its opened path must not exist in the 64-bit
// view. The SYSTEM row has equal paths, so the same key must show in both views.
TEST_F(RegistryViews, ThirtyTwoBitViewRedirectsAsWindowsDoes) {
  // The second row names WOW6432Node itself and must not be redirected a second time. Under
  // Classes, CLSID is redirected while a ProgID is shared by both views.
  const ViewCase cases[] = {
      {HKEY_LOCAL_MACHINE, L"Software\\Kestrelon\\LMN45", L"SOFTWARE\\WOW6432Node\\Kestrelon\\LMN45"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Direct", L"SOFTWARE\\WOW6432Node\\Direct"},
      {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Shared", L"SYSTEM\\CurrentControlSet\\Shared"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\{X}", L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{X}"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Some.ProgID", L"SOFTWARE\\Classes\\Some.ProgID"},
      {HKEY_CLASSES_ROOT, L"CLSID\\{Y}", L"CLSID\\Wow6432Node\\..."},  // checked below through HKLM
      {HKEY_CLASSES_ROOT, L"AppID\\{Z}", L"AppID\\{Z}"},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(Narrow(c.opened));
    HKEY key = Create(c.root, c.opened, KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    ASSERT_EQ(SetDword(key, L"marker", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(KeyExists(c.root, c.opened, KEY_WOW64_32KEY));
    // The HKCR rows skip the physical check because the {Y} row holds only a placeholder path; the
    // checks after the loop cover them.
    if (c.root == HKEY_LOCAL_MACHINE) {
      EXPECT_TRUE(KeyExists(c.root, c.physical, KEY_WOW64_64KEY));
      // This comparison is case-sensitive, so a row that expects no redirection must spell both
      // paths identically.
      bool redirected = std::wstring(c.opened) != c.physical;
      EXPECT_EQ(KeyExists(c.root, c.opened, KEY_WOW64_64KEY), !redirected);
    }
  }
  // The loop made {Y} through HKCR, and no user key exists for it, so it must be found in the
  // machine hive, on the 32-bit side.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{Y}"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID\\{Y}", KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\{Z}", KEY_WOW64_64KEY));
}

// The view is given only when the key is opened. SubkeyNames gets nothing but the handle, so the
// handle itself has to remember the view.
TEST_F(RegistryViews, AHandleOfTheThirtyTwoBitSoftwareKeyListsTheRedirectedKeys) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Only64", KEY_ALL_ACCESS | KEY_WOW64_64KEY));
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Only32", KEY_ALL_ACCESS | KEY_WOW64_32KEY));
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ | KEY_WOW64_32KEY, &software), ERROR_SUCCESS);
  // Comparing the whole list also proves that neither Only64 nor the WOW6432Node key shows up in
  // the 32-bit listing.
  EXPECT_EQ(SubkeyNames(software), std::vector<std::wstring>{L"Only32"});
  RegCloseKey(software);
}

// A 32-bit build is a 32-bit process from its start; a 64-bit one plays one once it declares itself.
TEST_F(RegistryViews, AThirtyTwoBitProcessDefaultsToThatView) {
  constexpr bool k32BitBuild = sizeof(void*) == 4;
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
  ASSERT_EQ(SetDword(key, L"DisableButtons", 0xC000), ERROR_SUCCESS);
  RegCloseKey(key);
  // An access of 0 names no view, so the default of the process decides: the key made in the
  // 32-bit view is visible here only in a 32-bit build.
  EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45", 0), k32BitBuild);
  module::DeclareProcess32Bit(true);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45", 0));
  // An explicit view flag wins over the declared default.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45", KEY_WOW64_64KEY));
  module::DeclareProcess32Bit(false);
  EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrelon\\LMN45", 0), k32BitBuild)
      << "a 32-bit build stays a 32-bit process";
}

// Covers the merged view in three steps: a key only the machine has, the same key in both hives,
// and a key that neither has.
TEST_F(RegistryViews, ClassesReadPreferTheUserAndWriteToTheMachineUnlessTheUserHasTheKey) {
  HKEY machine = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\Shared.ProgID");
  ASSERT_EQ(SetString(machine, nullptr, L"machine"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(machine, L"OnlyMachine", L"m"), ERROR_SUCCESS);
  RegCloseKey(machine);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Shared.ProgID", nullptr), L"machine");

  HKEY user = Create(HKEY_CURRENT_USER, L"Software\\Classes\\Shared.ProgID");
  ASSERT_EQ(SetString(user, nullptr, L"user"), ERROR_SUCCESS);
  RegCloseKey(user);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Shared.ProgID", nullptr), L"user");
  // The user's key lacks this value, so the read falls back to the machine's key. Merging works
  // value by value; the user's key does not hide the machine's key as a whole.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"Shared.ProgID", L"OnlyMachine"), L"m");

  // The key exists in HKCU: a write through HKCR lands there, and new subkeys too.
  HKEY merged = Create(HKEY_CLASSES_ROOT, L"Shared.ProgID");
  ASSERT_EQ(SetString(merged, L"Written", L"w"), ERROR_SUCCESS);
  RegCloseKey(Create(merged, L"CLSID"));
  // The user's values come first, then those only the machine has. The default value exists in
  // both hives but is listed once.
  EXPECT_EQ(ValueNames(merged), (std::vector<std::wstring>{L"", L"Written", L"OnlyMachine"}));
  RegCloseKey(merged);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\Classes\\Shared.ProgID", L"Written"), L"w");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\Shared.ProgID\\CLSID"));

  // A key only HKLM has (or nobody has) is written in HKLM.
  HKEY fresh = Create(HKEY_CLASSES_ROOT, L"New.ProgID\\CLSID");
  ASSERT_EQ(SetString(fresh, nullptr, L"{1}"), ERROR_SUCCESS);
  RegCloseKey(fresh);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\New.ProgID\\CLSID", nullptr), L"{1}");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\New.ProgID"));
}

// {A} in the machine hive and {a} in the user hive are the same key name, so the four keys created
// here make three names in the merged list.
TEST_F(RegistryViews, ClassesEnumerateTheUnionAndDeleteTreeClearsBothHives) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\AppID\\{B}"));
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\AppID\\{A}"));
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Classes\\AppID\\{a}"));
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Classes\\AppID\\{C}"));
  HKEY appId = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AppID", 0, KEY_READ, &appId), ERROR_SUCCESS);
  // The shared name appears in the user's spelling. {B} was created before {A}, so the expected
  // order follows the names and not the order of creation.
  EXPECT_EQ(SubkeyNames(appId), (std::vector<std::wstring>{L"{a}", L"{B}", L"{C}"}));
  RegCloseKey(appId);

  // The deletion is asked for as {A} and must also remove the user's {a}; if either copy survived,
  // the merged lookup that follows would still find the key.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"AppID\\{A}"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\{A}"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\AppID\\{A}"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID\\{B}"));
}

}  // namespace
}  // namespace lmn45::registry::test
