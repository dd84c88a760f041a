// The friendly name without its instance suffix, and the FileVersion text read through the
// version-information functions a caller names.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utils/WinUtils.h"

namespace {

// The "#" must stand at position 2 or later. "A#1" has it at 1 and is kept whole; "AB#1" has it at
// 2 and becomes substr(0, 1), "A", so the character before the "#" goes even when it is not a
// blank.
TEST(FriendlyName, SuffixRule) {
  const struct {
    std::wstring name, shortName;
  } cases[] = {{L"Kestrelon Lumerin N45 #2", L"Kestrelon Lumerin N45"},
               {L"Kestrelon Lumerin N45", L"Kestrelon Lumerin N45"},
               {L"A#1", L"A#1"},
               {L"AB#1", L"A"},
               {L"#3", L"#3"},
               {L"", L""}};
  for (const auto& c : cases) EXPECT_EQ(FriendlyNameWithoutSuffix(c.name), c.shortName) << c.name;
}

// A version resource as the fake functions answer it.
struct FakeResource {
  // The value FakeSize answers; 0 plays a file without a version resource.
  DWORD size = 64;
  bool readable = true;
  // Language first, then code page: in four hex digits each they give the block name 040904b0 that
  // FakeQuery knows.
  std::vector<WORD> translation{0x0409, 0x04B0};
  bool hasTranslation = true;
  std::wstring fileVersion = L"1, 2, 3, 4";
  UINT characters = 11;  // the text and its terminator
};

// The fakes are plain function pointers without a context argument, so the resource they answer
// from and the log of their queries are shared globals, set anew before each read.
FakeResource g_resource;
std::vector<std::wstring> g_queries;

DWORD FakeSize(LPCWSTR, LPDWORD handle) {
  *handle = 0;
  return g_resource.size;
}

BOOL FakeInfo(LPCWSTR, DWORD, DWORD length, LPVOID data) {
  if (!g_resource.readable) return FALSE;
  // The block gets a filler instead of a real resource; FakeQuery answers from g_resource and
  // never looks at it.
  std::memset(data, 0xAB, length);
  return TRUE;
}

// The pointers handed out lead into g_resource and hold only until it is assigned again. The
// length is in bytes for the translation (one pair is 4) but in characters for the text.
BOOL FakeQuery(LPCVOID, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  g_queries.emplace_back(subBlock);
  if (std::wstring(subBlock) == L"\\VarFileInfo\\Translation") {
    if (!g_resource.hasTranslation) return FALSE;
    *buffer = g_resource.translation.data();
    *length = static_cast<UINT>(g_resource.translation.size() * sizeof(WORD));
    return TRUE;
  }
  if (std::wstring(subBlock) != L"\\StringFileInfo\\040904b0\\FileVersion") return FALSE;
  *buffer = g_resource.fileVersion.data();
  *length = g_resource.characters;
  return TRUE;
}

TEST(FileVersionText, ReadsTheFirstTranslationsFileVersion) {
  const VersionInfoFunctions fake{FakeSize, FakeInfo, FakeQuery};
  struct Case {
    const char* what;
    FakeResource resource;
    VersionInfoFunctions functions;
    std::wstring expected;
  };
  FakeResource noSize;
  noSize.size = 0;
  FakeResource unreadable;
  unreadable.readable = false;
  FakeResource noTranslation;
  noTranslation.hasTranslation = false;
  FakeResource halfTranslation;
  // One WORD is 2 bytes, less than the 4 of a full pair.
  halfTranslation.translation = {0x0409};
  FakeResource otherLanguage;
  // FakeQuery refuses the first pair's block, 040704b0, and would answer the second's, so a reader
  // that went on to the second pair would return the version and fail the case.
  otherLanguage.translation = {0x0407, 0x04B0, 0x0409, 0x04B0};
  FakeResource emptyText;
  emptyText.characters = 0;
  FakeResource shortCount;
  // Four characters of "1, 2, 3, 4" are "1, 2", with no terminator among them: the reader must
  // neither run on to the terminator nor drop the last counted character.
  shortCount.characters = 4;
  const Case cases[] = {
      {"a file with a version", FakeResource{}, fake, L"1, 2, 3, 4"},
      {"no version resource", noSize, fake, L"X, X, X, X"},
      {"the resource cannot be read", unreadable, fake, L"X, X, X, X"},
      {"no translation", noTranslation, fake, L"X, X, X, X"},
      {"half a translation pair", halfTranslation, fake, L"X, X, X, X"},
      {"the first pair is asked for only", otherLanguage, fake, L"X, X, X, X"},
      {"an empty answer", emptyText, fake, L"X, X, X, X"},
      {"the answer's count bounds the text", shortCount, fake, L"1, 2"},
      {"a missing function", FakeResource{}, VersionInfoFunctions{FakeSize, FakeInfo, nullptr}, L"X, X, X, X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_resource = c.resource;
    g_queries.clear();
    EXPECT_EQ(ReadFileVersionText(L"C:\\Program Files\\Kestrelon\\any.dll", c.functions), c.expected);
  }
  g_resource = FakeResource{};
  g_queries.clear();
  ReadFileVersionText(L"C:\\any.dll", fake);
  // The translation has to be asked for first, since the second query's name is built from it,
  // with the hex digits in lower case.
  EXPECT_EQ(g_queries, (std::vector<std::wstring>{L"\\VarFileInfo\\Translation", L"\\StringFileInfo\\040904b0\\FileVersion"}));
}

}  // namespace
