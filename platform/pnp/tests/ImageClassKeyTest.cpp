/*
 * Exercises ForEachImageClassSubkey against a registry that belongs to the test. MakeSubkey writes
 * subkeys with a Tag value under kImageClassKeyPath, and Walk runs the visitor and turns what it
 * saw into "name=tag" strings, so one vector comparison checks both the names and the class key
 * handed over. The root object has to exist before the first registry call, as the keys are meant
 * for that root.
 */
#include "platform/pnp/ImageClassKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/testing/TempRoot.h"

namespace lmn45::platform::pnp {
namespace {

void MakeSubkey(const std::wstring& name, const wchar_t* value) {
  HKEY key = nullptr;
  const std::wstring path = kImageClassKeyPath + (L"\\" + name);
  // ASSERT_EQ returns from the enclosing function, so this helper must return void; a failure ends
  // only the helper, not the test that called it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"Tag", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The subkeys' names, each with its Tag value read through the class key the walk hands over.
std::vector<std::wstring> Walk(bool* opened, const std::wstring& stopAt = L"") {
  std::vector<std::wstring> seen;
  *opened = ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    wchar_t tag[64] = {};
    DWORD size = sizeof(tag);
    // The value is read relative to classKey, so a wrong or closed key shows up as "?" in the
    // result instead of passing unnoticed.
    if (RegGetValueW(classKey, name, L"Tag", RRF_RT_REG_SZ, nullptr, tag, &size) != ERROR_SUCCESS) tag[0] = L'?';
    seen.push_back(std::wstring(name) + L"=" + tag);
    return name == stopAt;
  });
  return seen;
}

TEST(ImageClassKeyTest, WithoutTheClassKeyNothingIsVisited) {
  testing::TempRoot root;
  bool opened = true;
  EXPECT_TRUE(Walk(&opened).empty());
  EXPECT_FALSE(opened);
}

class ImageClassKeyWalkTest : public ::testing::Test {
 protected:
  ImageClassKeyWalkTest() {
    // Members are constructed before the constructor body runs, so m_root is already in place when
    // these keys are created.
    MakeSubkey(L"0001", L"b");
    MakeSubkey(L"0000", L"a");
    MakeSubkey(L"Properties", L"p");
  }
  testing::TempRoot m_root;
};

TEST_F(ImageClassKeyWalkTest, EverySubkeyIsVisitedWithTheOpenClassKey) {
  bool opened = false;
  std::vector<std::wstring> seen = Walk(&opened);
  EXPECT_TRUE(opened);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"0000=a", L"0001=b", L"Properties=p"}));
}

TEST_F(ImageClassKeyWalkTest, TheWalkEndsWhereTheVisitorAnswersTrue) {
  bool opened = false;
  const std::vector<std::wstring> all = Walk(&opened);
  ASSERT_EQ(all.size(), 3u);
  // The first full walk supplies the order, so the test does not depend on how the subkeys are
  // enumerated; the stopping entry itself must still be in the result.
  const std::wstring second = all[1].substr(0, all[1].find(L'='));
  EXPECT_EQ(Walk(&opened, second), (std::vector<std::wstring>{all[0], all[1]}));
}

}  // namespace
}  // namespace lmn45::platform::pnp
