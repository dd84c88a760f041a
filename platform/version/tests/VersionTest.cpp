// File versions read from the staged files by their Windows paths.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"
#include "platform/testing/TempRoot.h"
#include "platform/version/Version.h"

namespace lmn45::version {
namespace {

// The tests read this staged module by its Windows path, and the versions and strings they expect
// are those of its embedded record.
const wchar_t kModule[] = L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45modtest.dll";

// The fixture object is built anew for each test, so each one starts from its own staged root.
class FileVersions : public ::testing::Test {
 protected:
  // Makes the two calls in their required order, size first and then fill. An empty result means
  // the size call answered 0, so callers check for that before querying the block.
  std::vector<BYTE> Block(const wchar_t* path) {
    // Starts at a nonzero value, so the check below proves that the size call itself wrote 0.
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
  // The queries below return pointers into this vector, so it has to live until the last of them
  // is read.
  std::vector<BYTE> block = Block(kModule);
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two parts, the higher in the upper word: 0x0002 and 0x000A are 2 and 10,
  // 0x012C and 0x0004 are 300 and 4, giving 2.10.300.4.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x0002000Au);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x012C0004u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                             &length));
  // Four bytes are one pair of WORDs; this must hold before both elements are read below.
  ASSERT_EQ(length, 4u);
  wchar_t query[64];
  // The padding to four digits matters: 0x0409 has to become 0409 and 0x04B0 has to become 04b0 to
  // match the block's key.
  swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
  EXPECT_STREQ(query, L"\\StringFileInfo\\040904b0\\FileVersion");
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"2, 10, 300, 4");
  // Thirteen characters and the terminator, counted in characters and not in bytes.
  EXPECT_EQ(length, 14u);
  // The capital B differs from the query above on purpose: the hex digits match in either case.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"Loader test module");
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, L"lmn45modtest.dll");  // the Windows name it was read by
  // A name outside the offered set fails, even under the right language and code page.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\LegalCopyright",
                              reinterpret_cast<LPVOID*>(&text), &length));
  // FileVersion exists, but only under 040904b0, so another pair must not find it.
  EXPECT_FALSE(VerQueryValueW(block.data(), L"\\StringFileInfo\\04070000\\FileVersion",
                              reinterpret_cast<LPVOID*>(&text), &length));
}

// A file of the given ELF class with a section table of three: none, the names, the version
// record (what the build embeds), laid out as header, names, record, section table.
template <typename Header, typename Section>
void WriteElf(const std::string& path, unsigned char elfClass, const std::string& record) {
  // Section names are found by byte offset: the empty name is at 0, ".shstrtab" at 1 and
  // ".lmn45_version" at 11, after nine characters and a terminator. The sh_name values below
  // depend on this layout.
  const char table[] = "\0.shstrtab\0.lmn45_version";
  // The explicit length keeps the embedded terminators; building from the pointer alone would stop
  // at the first byte.
  const std::string names(table, sizeof table);
  Header header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  // Has to agree with the Header and Section types chosen by the caller, since a reader picks its
  // structure sizes by this byte.
  header.e_ident[EI_CLASS] = elfClass;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Header);
  header.e_shentsize = sizeof(Section);
  header.e_shnum = 3;
  header.e_shstrndx = 1;
  // With the 39-byte record used below and 26 bytes of names, the table starts at 52 + 26 + 39 =
  // 117 in the 32-bit file and at 64 + 26 + 39 = 129 in the 64-bit one.
  header.e_shoff = sizeof(Header) + names.size() + record.size();
  Section sections[3] = {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_STRTAB;
  sections[1].sh_offset = sizeof(Header);
  sections[1].sh_size = names.size();
  sections[2].sh_name = 11;
  sections[2].sh_type = SHT_PROGBITS;
  sections[2].sh_offset = sizeof(Header) + names.size();
  sections[2].sh_size = record.size();
  // The stream closes when the function returns, so the whole file is written before a test reads
  // it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out << names << record;
  out.write(reinterpret_cast<const char*>(sections), sizeof(sections));
}

// A process reads the version of a 32-bit file and of a 64-bit one, whichever it is itself.
TEST_F(FileVersions, FilesOfEitherWidthAreRead) {
  std::filesystem::create_directories(m_root.Path() + "/drive_c");
  // The record is a run of key=value entries, each ended by a zero byte; sizeof counts the last
  // terminator as well.
  const char text[] = "Numbers=1.2.3.4\0FileVersion=1, 2, 3, 4";
  const std::string record(text, sizeof text);
  WriteElf<Elf32_Ehdr, Elf32_Shdr>(m_root.Path() + "/drive_c/narrow.dll", ELFCLASS32, record);
  WriteElf<Elf64_Ehdr, Elf64_Shdr>(m_root.Path() + "/drive_c/wide.dll", ELFCLASS64, record);
  const std::pair<const wchar_t*, const char*> files[] = {{L"C:\\narrow.dll", "32-bit"}, {L"C:\\wide.dll", "64-bit"}};
  for (const auto& [path, kind] : files) {
    SCOPED_TRACE(kind);
    std::vector<BYTE> block = Block(path);
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileVersion",
                               reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_STREQ(text, L"1, 2, 3, 4");
  }
}

TEST_F(FileVersions, OtherFilesAnswerFailure) {
  std::filesystem::create_directories(m_root.Path() + "/drive_c");
  FILE* f = fopen((m_root.Path() + "/drive_c/plain.txt").c_str(), "w");
  fputs("no version here", f);
  // Closing flushes the text, so the file has its contents when the version call opens it.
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
    // Clears the error of the previous case, which could otherwise satisfy the check below.
    SetLastError(0);
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeW(c.path, &handle), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  std::vector<BYTE> block = Block(kModule);
  // A buffer one byte shorter than the size call asked for must be refused.
  EXPECT_FALSE(GetFileVersionInfoW(kModule, 0, static_cast<DWORD>(block.size() - 1), block.data()));
}

// Every program and module that the build staged carries a version record: the panels and the
// updater show the versions of the files they read.
TEST_F(FileVersions, EveryStagedProgramAndModuleHasOne) {
  int programs = 0;
  // Collects the failing paths instead of stopping at the first, so a failure lists them together.
  std::vector<std::string> without;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Path() + "/drive_c")) {
    std::error_code ec;
    // The overload with an error code answers false for a dangling link instead of throwing.
    if (!std::filesystem::is_regular_file(entry.path(), ec)) continue;
    // The zero fill makes a file shorter than the magic compare unequal.
    char magic[SELFMAG] = {};
    std::ifstream(entry.path(), std::ios::binary).read(magic, SELFMAG);
    if (std::memcmp(magic, ELFMAG, SELFMAG) != 0) continue;
    ++programs;
    std::wstring path;
    ASSERT_TRUE(lmn45::platform::fs::HostToWindowsPath(entry.path().string(), path)) << entry.path();
    if (GetFileVersionInfoSizeW(path.c_str(), nullptr) == 0) without.push_back(entry.path().string());
  }
  // Keeps the test from passing on a nearly empty tree, where no file would be left to lack a
  // record.
  EXPECT_GT(programs, 2);
  EXPECT_EQ(without, std::vector<std::string>());
}

TEST_F(FileVersions, TheFunctionsAreReachedThroughVersionDll) {
  HMODULE library = LoadLibraryW(L"Version.dll");
  ASSERT_NE(library, nullptr);
  // Equal addresses show that the library lookup leads to the very function this test is linked
  // with.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetFileVersionInfoSizeW")),
            reinterpret_cast<void*>(&GetFileVersionInfoSizeW));
  EXPECT_GT(GetFileVersionInfoSizeW(L"C:\\Windows\\System32\\version.dll", nullptr), 0u);
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
}  // namespace lmn45::version
