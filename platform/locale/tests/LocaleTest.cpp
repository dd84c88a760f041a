// The geographical location of the default locales: where it comes from, and the Windows
// buffer conventions of GetLocaleInfoW.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/base/WinError.h"
#include "platform/locale/Locale.h"
#include "platform/locale/Territory.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace {

// Sets (or clears, for null) an environment variable for the life of the object.
class EnvVar {
 public:
  // The old value is copied into a string before setenv or unsetenv runs, since the pointer from
  // getenv may not survive the change. A variable that was not set leaves m_old empty.
  EnvVar(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty m_old means the variable did not exist, so it is removed again. One that existed
    // with an empty value comes back as empty, not as unset.
    if (m_old) {
      setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on.
void SetNation(HKEY root, const wchar_t* subKey, const wchar_t* nation) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The size is in bytes and counts the terminator: "94" is stored as (2 + 1) * sizeof(wchar_t).
  ASSERT_EQ(RegSetValueExW(key, L"Nation", 0, REG_SZ, reinterpret_cast<const BYTE*>(nation),
                           static_cast<DWORD>((std::wcslen(nation) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The zeroed buffer keeps a failed call readable: the text is then empty, and a result of 0 misses
// the expected 0 + 1, so the failure is recorded here as well as in the caller's comparison.
std::wstring GeoText(LCID locale) {
  wchar_t text[16] = {};
  const int written = GetLocaleInfoW(locale, LOCALE_IGEOID, text, 16);
  EXPECT_EQ(written, static_cast<int>(std::wcslen(text)) + 1);
  return text;
}

struct SourceCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const wchar_t* userNation;     // HKCU, null: not set
  const wchar_t* defaultNation;  // HKU\.DEFAULT, null: not set
  // Null removes the variable, while "" sets it to an empty value; the table tests both.
  const char* lcAll;
  const char* lang;
  const wchar_t* userGeo;
  const wchar_t* systemGeo;
};

class GeoSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(GeoSourceTest, FirstSourceThatNamesANationWins) {
  const SourceCase& c = GetParam();
  lmn45::testing::TempRoot root;
  // Both variables are set or cleared in each case, so values from the shell that runs the tests
  // cannot decide the result.
  EnvVar lcAll("LC_ALL", c.lcAll);
  EnvVar lang("LANG", c.lang);
  if (c.userNation != nullptr) SetNation(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo", c.userNation);
  if (c.defaultNation != nullptr) {
    SetNation(HKEY_USERS, L".DEFAULT\\Control Panel\\International\\Geo", c.defaultNation);
  }
  EXPECT_EQ(GeoText(LOCALE_USER_DEFAULT), c.userGeo);
  EXPECT_EQ(GeoText(LOCALE_SYSTEM_DEFAULT), c.systemGeo);
}

// The expected order is the user's Nation (user default only), the .DEFAULT Nation, then LC_ALL,
// then LANG. With 84 for the user and 39 for .DEFAULT, the two defaults differ and de_DE is not
// reached. A Nation of "Germany" or "0" falls through to the locale, but an LC_ALL of "C" ends the
// search: the answer is 244, not the 94 of LANG.
INSTANTIATE_TEST_SUITE_P(
    Sources, GeoSourceTest,
    ::testing::Values(
        SourceCase{"DefaultUsersNationBeatsTheLocale", nullptr, L"94", "en_US.UTF-8", "en_US.UTF-8", L"94", L"94"},
        SourceCase{"UsersOwnNationOnlyForTheUserDefault", L"84", L"39", nullptr, "de_DE.UTF-8", L"84", L"39"},
        SourceCase{"LocaleTerritoryGermany", nullptr, nullptr, nullptr, "de_DE.UTF-8", L"94", L"94"},
        SourceCase{"LcAllOverridesLang", nullptr, nullptr, "en_GB.UTF-8", "fr_FR.UTF-8", L"242", L"242"},
        SourceCase{"EmptyLcAllLeavesLang", nullptr, nullptr, "", "fr_FR@euro", L"84", L"84"},
        SourceCase{"MexicoFromTheLocale", nullptr, nullptr, nullptr, "es_MX", L"166", L"166"},
        SourceCase{"NationNotANumberIsNotSet", nullptr, L"Germany", nullptr, "en_CA.UTF-8", L"39", L"39"},
        SourceCase{"NationZeroIsNotSet", nullptr, L"0", nullptr, "de_AT", L"14", L"14"},
        SourceCase{"UnknownTerritory", nullptr, nullptr, nullptr, "xx_QQ.UTF-8", L"244", L"244"},
        SourceCase{"CLocaleHasNoTerritory", nullptr, nullptr, "C", "de_DE.UTF-8", L"244", L"244"},
        SourceCase{"Nothing", nullptr, nullptr, nullptr, nullptr, L"244", L"244"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST(GetLocaleInfoW, BufferConventions) {
  lmn45::testing::TempRoot root;
  SetNation(HKEY_USERS, L".DEFAULT\\Control Panel\\International\\Geo", L"242");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID, nullptr, 0), 4);  // "242" and the terminator

  // The filler shows which elements a call touched.
  wchar_t text[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
  SetLastError(0);
  // Three elements would hold the digits but not the terminator, so the call must fail rather than
  // truncate.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID, text, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(text[0], L'x');  // nothing written
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID, text, 4), 4);
  EXPECT_STREQ(text, L"242");
  // Four elements were written, so index 4 is the first that must keep its filler.
  EXPECT_EQ(text[4], L'x');

  DWORD number = 0;
  // Sizes are counted in WCHARs even for a binary number: a 4-byte DWORD takes one where WCHAR has
  // 4 bytes, two where it has 2.
  const int cchNumber = static_cast<int>(sizeof number / sizeof(WCHAR));
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER, nullptr, 0), cchNumber);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IGEOID | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), cchNumber),
            cchNumber);
  EXPECT_EQ(number, 242u);
}

TEST(GetLocaleInfoW, InvalidArguments) {
  lmn45::testing::TempRoot root;
  wchar_t text[16] = {};
  // Each row spoils one argument and keeps the others valid. A null buffer is wrong here only
  // because the size is 16; with size 0 it asks for the needed length.
  const struct {
    const char* name;
    LCID locale;
    LCTYPE type;
    LPWSTR buffer;
    int size;
  } cases[] = {
      {"UnknownLocaleId", 0x0407, LOCALE_IGEOID, text, 16},
      {"UnknownItem", LOCALE_USER_DEFAULT, 0x0002, text, 16},
      {"UnknownFlag", LOCALE_USER_DEFAULT, LOCALE_IGEOID | 0x00010000, text, 16},
      {"NegativeSize", LOCALE_USER_DEFAULT, LOCALE_IGEOID, text, -1},
      {"NoBuffer", LOCALE_USER_DEFAULT, LOCALE_IGEOID, nullptr, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per row, so an error left by the row before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(c.locale, c.type, c.buffer, c.size), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// The territory follows the underscore, without codeset or modifier and in upper case: "pt_br"
// gives "BR", "sr_RS@latin" gives "RS". Names without one, and null, give an empty string.
TEST(Territory, OfLocaleNames) {
  using lmn45::platform::locale::TerritoryOfLocaleName;
  const struct {
    const char* name;
    const char* territory;
  } cases[] = {{"de_DE.UTF-8", "DE"}, {"pt_br", "BR"}, {"sr_RS@latin", "RS"}, {"de", ""}, {"C", ""},
               {"POSIX", ""},          {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(TerritoryOfLocaleName(c.name), c.territory) << c.name;
  EXPECT_EQ(TerritoryOfLocaleName(nullptr), "");
}

}  // namespace
