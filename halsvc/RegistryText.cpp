/*
 * Reads one registry string into a std::wstring through a fixed buffer, with the type and view
 * checks left to RegGetValueW.
 */
#include "halsvc/RegistryText.h"

#include <vector>

namespace lmn45::halsvc {

bool ReadRegistryText(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD flags, DWORD maxChars,
                      std::wstring* text) {
  std::vector<wchar_t> buffer(maxChars + 1, L'\0');
  // The size is in bytes and leaves out the buffer's spare last character. A longer value fails,
  // and text keeps its old content.
  DWORD size = maxChars * sizeof(wchar_t);
  if (RegGetValueW(key, subKey, name, flags, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return false;
  text->assign(buffer.data());
  return true;
}

}  // namespace lmn45::halsvc
