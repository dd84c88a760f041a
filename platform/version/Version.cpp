/*
 * Answers the Win32 version-information calls for ELF files, taking the data from a section named
 * .lmn45_version. The path is mapped to a host file, the section's name=value items are read, and
 * everything is packed into one flat block: a fixed head followed by text pairs. A caller asks for
 * the size, fetches the block into its own buffer and then queries that buffer. The first two
 * calls each build the block anew from the file, so no state is kept between them.
 */
#include "platform/version/Version.h"

#include <elf.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/fs/WinPath.h"

namespace {

constexpr char kMagic[8] = {'L', 'M', 'N', '4', '5', 'V', 'I', 0};
constexpr DWORD kTranslation = 0x04B00409;  // language 0x0409, code page 0x04B0 (as Windows lays the pair)
// The hex digits are the language and code page of kTranslation written as text, so the two
// constants must change together.
const wchar_t kStringBlock[] = L"\\StringFileInfo\\040904b0\\";

// The block that GetFileVersionInfoW hands out.
struct BlockHead {
  // VerQueryValueW refuses a buffer that does not begin with these bytes.
  char magic[8];
  VS_FIXEDFILEINFO fixed;
  DWORD translation;
  // Counts characters, not bytes, including every terminator; it bounds the search in
  // VerQueryValueW.
  DWORD stringChars;  // then: name\0value\0 ... pairs of WCHAR text
};

// The text of the ".lmn45_version" section, read with the header and section records of the
// file's ELF class; ERROR_* on failure.
template <typename Header, typename Section>
DWORD ReadRecordOfClass(std::ifstream& in, std::string& record) {
  // Goes from the file header to the section table, then to the table of section names, and
  // compares each name.
  Header header{};
  in.seekg(0);
  // The entry size must equal the record type, or the table would be read at the wrong stride.
  // Name-table index 0 means that the file has no section names.
  if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)) || header.e_shentsize != sizeof(Section) ||
      header.e_shstrndx == 0)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  std::vector<Section> sections(header.e_shnum);
  in.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()), sections.size() * sizeof(Section)) ||
      header.e_shstrndx >= sections.size())
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  const Section& names = sections[header.e_shstrndx];
  std::string nameTable(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!in.read(nameTable.data(), nameTable.size())) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  for (const Section& section : sections) {
    // The offset is checked first; the terminator that std::string adds ends the comparison even
    // if the table's last name has none.
    if (section.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + section.sh_name, ".lmn45_version") != 0)
      continue;
    // A record above 64 KiB is treated as absent.
    if (section.sh_size > 65536) break;
    record.assign(section.sh_size, '\0');
    in.seekg(static_cast<std::streamoff>(section.sh_offset));
    if (!in.read(record.data(), record.size())) break;
    return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// The version record of a 32-bit or a 64-bit ELF file, whatever this process is (as a Windows
// process reads the version of any executable file).
DWORD ReadRecord(const std::string& host, std::string& record) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return ERROR_FILE_NOT_FOUND;
  unsigned char ident[EI_NIDENT] = {};
  if (!in.read(reinterpret_cast<char*>(ident), sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  // The class byte picks the record layouts, because 32-bit and 64-bit headers differ in field
  // sizes and offsets.
  if (ident[EI_CLASS] == ELFCLASS64) return ReadRecordOfClass<Elf64_Ehdr, Elf64_Shdr>(in, record);
  if (ident[EI_CLASS] == ELFCLASS32) return ReadRecordOfClass<Elf32_Ehdr, Elf32_Shdr>(in, record);
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

// Puts a in the high half: 1 and 2 give 0x00010002.
DWORD Pack(WORD a, WORD b) { return (static_cast<DWORD>(a) << 16) | b; }

// The block of a file, or an error.
DWORD BuildBlock(LPCWSTR path, std::vector<BYTE>& block) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  std::string host;
  if (lmn45::platform::fs::WindowsToHostPath(path, host) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return ERROR_FILE_NOT_FOUND;
  std::string record;
  DWORD rc = ReadRecord(host, record);
  if (rc != ERROR_SUCCESS) return rc;
  BlockHead head{};
  std::memcpy(head.magic, kMagic, sizeof(kMagic));
  head.fixed.dwSignature = 0xFEEF04BD;
  head.fixed.dwStrucVersion = 0x00010000;
  head.fixed.dwFileFlagsMask = 0x3F;
  head.fixed.dwFileOS = 0x00040004;  // NT, 32-bit Windows API
  head.fixed.dwFileType = 2;         // a library
  head.translation = kTranslation;
  std::wstring strings;
  std::wstring fileName = lmn45::platform::FromUtf8(std::filesystem::path(host).filename().string());
  // Placed ahead of the record's items. Since a query returns the first match, an item of the same
  // name in the record cannot replace it.
  strings += L"OriginalFilename";
  strings += L'\0';
  strings += fileName;
  strings += L'\0';
  size_t pos = 0;
  // Items are separated by zero bytes; an empty item or the end of the record stops the loop.
  while (pos < record.size() && record[pos] != '\0') {
    std::string item(record.c_str() + pos);
    pos += item.size() + 1;
    // The split is at the first equals sign, so a value may contain more of them. An item without
    // one is skipped.
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = item.substr(0, eq), value = item.substr(eq + 1);
    if (name == "Numbers") {
      unsigned v[4] = {0, 0, 0, 0};
      if (std::sscanf(value.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) == 4) {
        head.fixed.dwFileVersionMS = head.fixed.dwProductVersionMS = Pack(v[0], v[1]);
        head.fixed.dwFileVersionLS = head.fixed.dwProductVersionLS = Pack(v[2], v[3]);
      }
      continue;
    }
    strings += lmn45::platform::FromUtf8(name);
    strings += L'\0';
    strings += lmn45::platform::FromUtf8(value);
    strings += L'\0';
  }
  head.stringChars = static_cast<DWORD>(strings.size());
  block.resize(sizeof(head) + strings.size() * sizeof(wchar_t));
  std::memcpy(block.data(), &head, sizeof(head));
  std::memcpy(block.data() + sizeof(head), strings.data(), strings.size() * sizeof(wchar_t));
  return ERROR_SUCCESS;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

}  // namespace

extern "C" {

// Returns the block's size in bytes, or 0 with the last error set.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  std::vector<BYTE> block;
  DWORD rc = BuildBlock(lptstrFilename, block);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return 0;
  }
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  std::vector<BYTE> block;
  DWORD rc = lpData ? BuildBlock(lptstrFilename, block) : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
  // The buffer must hold the whole block; otherwise nothing is written to it.
  if (rc == ERROR_SUCCESS && dwLen < block.size()) rc = ERROR_INSUFFICIENT_BUFFER;
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return FALSE;
  }
  std::memcpy(lpData, block.data(), block.size());
  return TRUE;
}

// Returns pointers into the caller's block and copies nothing, so they are valid only as long as
// that buffer. On failure the output arguments are left untouched.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr ||
      std::memcmp(pBlock, kMagic, sizeof(kMagic)) != 0)
    return FALSE;
  auto* head = static_cast<BlockHead*>(const_cast<void*>(pBlock));
  std::wstring sub(lpSubBlock);
  if (sub == L"\\" || sub.empty()) {
    *lplpBuffer = &head->fixed;
    if (puLen) *puLen = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (SameText(sub, L"\\VarFileInfo\\Translation")) {
    *lplpBuffer = &head->translation;
    if (puLen) *puLen = sizeof(DWORD);
    return TRUE;
  }
  std::wstring prefix(kStringBlock);
  // Something must follow the prefix: the prefix alone names no string.
  if (sub.size() <= prefix.size() || !SameText(sub.substr(0, prefix.size()), prefix)) return FALSE;
  std::wstring wanted = sub.substr(prefix.size());
  wchar_t* strings = reinterpret_cast<wchar_t*>(head + 1);
  size_t pos = 0;
  while (pos < head->stringChars) {
    std::wstring name(strings + pos);
    wchar_t* value = strings + pos + name.size() + 1;
    size_t valueLength = std::wcslen(value);
    if (SameText(name, wanted)) {
      *lplpBuffer = value;
      // For text the length is in characters including the terminator, whereas the two cases above
      // give bytes.
      if (puLen) *puLen = static_cast<UINT>(valueLength + 1);
      return TRUE;
    }
    // Steps over the name, the value and both terminators to the next pair.
    pos += name.size() + 1 + valueLength + 1;
  }
  return FALSE;
}

}  // extern "C"
