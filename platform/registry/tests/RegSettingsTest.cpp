// Settings by key path: the integer values the panels and the updater keep per user.
#include <gtest/gtest.h>

#include "platform/registry/RegSettings.h"
#include "platform/registry/tests/RegTestSupport.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::registry::test {
namespace {

// Checks that integers kept under a registry path read back as int whatever type they were stored
// with, and that writing stores a REG_DWORD. The parameterized test plants one value with plain
// registry calls and reads it through RegistrySettings; the other tests go through
// RegistrySettings first and cover a missing key and an unknown root. The path here and the
// literals passed to the registry calls must name the same key, or the two sides would miss each
// other.
constexpr wchar_t kPath[] = L"HKEY_CURRENT_USER\\Software\\Kestrelon\\FWUpdater\\Scanner";

// The type decides which field is written: number for REG_DWORD, text for REG_SZ, neither for the
// rest. The label becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct ReadCase {
  const char* label;
  DWORD type;  // 0: no value
  std::wstring text;
  DWORD number;
  int expected;
};

class SettingsReads : public ::testing::TestWithParam<ReadCase> {
 protected:
  testing::TempRoot m_root;
};

TEST_P(SettingsReads, ReadAsIntegerOrTheDefault) {
  const ReadCase& c = GetParam();
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrelon\\FWUpdater\\Scanner");
  // Stays ERROR_SUCCESS when the case writes no value, so the check below holds for "missing" as
  // well.
  LONG written = ERROR_SUCCESS;
  if (c.type == REG_DWORD) written = SetDword(key, L"NotAsking", c.number);
  if (c.type == REG_SZ) written = SetString(key, L"NotAsking", c.text);
  if (c.type == REG_BINARY) written = RegSetValueExW(key, L"NotAsking", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\1"), 1);
  EXPECT_EQ(written, ERROR_SUCCESS);
  RegCloseKey(key);
  RegistrySettings settings(kPath);
  // The default of -7 equals no stored number, so getting it back proves that the fallback was
  // taken.
  EXPECT_EQ(settings.ValueInt(L"NotAsking", -7), c.expected);
  // Contains asks only whether the value exists: "1x", the empty text and the binary byte are
  // present although they read as the default.
  EXPECT_EQ(settings.Contains(L"NotAsking"), c.type != 0);
}

// A DWORD is taken bit for bit, so 0xFFFFFFFF reads as -1. Text has to be a number as a whole:
// "1x" gives the default, not 1.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsReads,
                         ::testing::Values(ReadCase{"dword", REG_DWORD, L"", 2, 2},
                                           ReadCase{"dwordAllBits", REG_DWORD, L"", 0xFFFFFFFFu, -1},
                                           ReadCase{"text", REG_SZ, L"1", 0, 1},
                                           ReadCase{"negativeText", REG_SZ, L"-3", 0, -3},
                                           ReadCase{"textNotANumber", REG_SZ, L"1x", 0, -7},
                                           ReadCase{"emptyText", REG_SZ, L"", 0, -7},
                                           ReadCase{"binary", REG_BINARY, L"", 0, -7},
                                           ReadCase{"missing", 0, L"", 0, -7}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(RegistrySettingsTest, WritesADwordAndCreatesTheKey) {
  testing::TempRoot root;
  RegistrySettings settings(kPath);
  ASSERT_TRUE(settings.IsValid());
  // Neither the key nor the value exists yet in the fresh store; the settings are valid all the
  // same and answer with the default.
  EXPECT_EQ(settings.ValueInt(L"NotAsking", 0), 0);
  ASSERT_EQ(settings.SetValueDword(L"NotAsking", 2), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrelon\\FWUpdater\\Scanner", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, L"NotAsking", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(value, 2u);
  // The short hive name in lower case reaches the same key, and a second object sees what the
  // first one wrote.
  EXPECT_EQ(RegistrySettings(L"hkcu\\Software\\Kestrelon\\FWUpdater\\Scanner").ValueInt(L"NotAsking", 0), 2);
}

// An unknown hive is not reported by the constructor but by IsValid. Reads then give the caller's
// default and writes return an error code.
TEST(RegistrySettingsTest, AnUnknownRootReadsDefaultsAndWritesNothing) {
  testing::TempRoot root;
  RegistrySettings settings(L"HKEY_NOWHERE\\Software\\Kestrelon");
  EXPECT_FALSE(settings.IsValid());
  EXPECT_EQ(settings.ValueInt(L"NotAsking", 5), 5);
  EXPECT_EQ(settings.SetValueDword(L"NotAsking", 1), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lmn45::registry::test
