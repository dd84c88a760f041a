// File versions read from the staged files by their Windows paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/module/Module.h"
#include "platform/testing/TempRoot.h"
#include "platform/version/Version.h"

namespace lmn45::version {
namespace {

const wchar_t kModule[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45modtest.dll";

class FileVersions : public ::testing::Test {
 protected:
  std::vector<BYTE> Block(const wchar_t* path) {
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    if (size) {
      EXPECT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    }
    return block;
  }
  testing::TempRoot m_root{testing::TempRoot::Staged};
};

TEST_F(FileVersions, FixedInfoTranslationAndStringsAsTheUpdaterReadsThem) {
  std::vector<BYTE> block = Block(kModule);
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x0002000Au);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x012C0004u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                             &length));
  ASSERT_EQ(length, 4u);
  wchar_t query[64];
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
  EXPECT_STREQ(query, L"\\StringFileInfo\\040904b0\\FileVersion");
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"2, 10, 300, 4");
  EXPECT_EQ(length, 14u);
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"Loader test module");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"lmn45modtest.dll");  // the Windows name it was read by
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\LegalCopyright",
                              reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\04070000\\FileVersion",
                              reinterpret_cast<LPVOID*>(&text), &length));
}

TEST_F(FileVersions, OtherFilesAnswerFailure) {
  std::filesystem::create_directories(m_root.Path() + "/drive_c");
  FILE* f = fopen((m_root.Path() + "/drive_c/plain.txt").c_str(), "w");
  fputs("no version here", f);
  fclose(f);
  struct Case {
    const wchar_t* path;
    DWORD error;
  } cases[] = {
      {L"C:\\plain.txt", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"C:\\missing.dll", ERROR_FILE_NOT_FOUND},
      {L"not a path", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.path, &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  std::vector<BYTE> block = Block(kModule);
  EXPECT_FALSE(GetFileVersionInfoW(kModule, 0, static_cast<DWORD>(block.size() - 1), block.data()));
}

TEST_F(FileVersions, TheFunctionsAreReachedThroughVersionDll) {
  HMODULE library = LoadLibraryW(L"Version.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoSizeW")),
            reinterpret_cast<void*>(&GetFileVersionInfoSizeW));
  EXPECT_GT(GetFileVersionInfoSizeW(L"C:\\Windows\\System32\\version.dll", nullptr), 0u);
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
}  // namespace lmn45::version
