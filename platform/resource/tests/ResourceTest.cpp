// Resources compiled into the executable and into a loaded module.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fs/Environment.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::resource {
namespace {

// Goes through find, load, lock and size in the order a caller would, and copies the bytes so the
// result doesn't depend on the module staying loaded. A miss gives an empty vector, which can't
// equal the non-empty expected data.
std::vector<BYTE> Load(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC info = FindResourceW(module, name, type);
  if (info == nullptr) return {};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, info)));
  return std::vector<BYTE>(data, data + SizeofResource(module, info));
}

// size() counts 16-bit units, the BOM included, hence the factor of 2 for bytes. The bytes are in
// the host's order, which matches UTF-16LE on a little-endian machine.
const std::vector<BYTE> kUtf16Xml = [] {
  std::u16string text = u"\xFEFF<?xml version=\"1.0\"?>\n<Scanner Name=\"LMN45 \u00e9\"/>\n";
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(p, p + text.size() * 2);
}();

TEST(Resources, TheExecutablesResourcesByNumberNameAndType) {
  EXPECT_EQ(Load(nullptr, MAKEINTRESOURCEW(110), L"XML"), kUtf16Xml);  // converted to UTF-16LE with a BOM
  EXPECT_EQ(Load(nullptr, MAKEINTRESOURCEW(110), L"xml"), kUtf16Xml);
  EXPECT_EQ(Load(nullptr, L"#110", L"XML"), kUtf16Xml);
  const std::vector<BYTE> raw = {'r', 'a', 'w', 0, 'b', 'y', 't', 'e', 's'};
  EXPECT_EQ(Load(nullptr, L"blob", L"Binary"), raw);
  EXPECT_EQ(Load(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(7), RT_RCDATA), raw);

  // The BINARY row expects a name error because that type exists, spelled Binary, for the blob;
  // the REGISTRY row names a type the executable lacks.
  struct Case {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } misses[] = {
      {MAKEINTRESOURCEW(111), L"XML", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(110), L"BINARY", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(110), L"REGISTRY", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(120), L"XML", ERROR_RESOURCE_NAME_NOT_FOUND},  // the module's, not the executable's
  };
  for (const Case& c : misses) {
    // Cleared so that an error left by the previous row can't satisfy the check.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Resources, AModuleFindsOnlyItsOwn) {
  testing::TempRoot root(testing::TempRoot::Staged);
  HMODULE module = LoadLibraryW(L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45modtest.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Load(module, MAKEINTRESOURCEW(120), L"XML"), kUtf16Xml);
  // The executable has number 110 under this same type, so a search that fell back to the
  // executable would be caught here.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(110), L"XML"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
}  // namespace lmn45::resource
