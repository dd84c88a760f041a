/*
 * Copies one help file into a destination folder, both given as Windows paths, and reports any
 * failure as FALSE without throwing.
 */
#include <filesystem>

#include "outside/zelutils/ZELUtils.h"
#include "platform/base/WinError.h"
#include "platform/fs/WinPath.h"

extern "C" LMN45_EXPORT BOOL ExtractHELP(const wchar_t* src, const wchar_t* dst) {
  if (!src || !dst) return FALSE;
  std::string hostSrc, hostDst;
  if (lmn45::platform::fs::WindowsToHostPath(src, hostSrc) != ERROR_SUCCESS ||
      lmn45::platform::fs::WindowsToHostPath(dst, hostDst) != ERROR_SUCCESS)
    return FALSE;
  std::error_code error;
  const std::filesystem::path from(hostSrc);
  // Checked before the folder is made, so a refused source leaves no empty destination behind.
  if (!std::filesystem::is_regular_file(from, error)) return FALSE;
  std::filesystem::create_directories(hostDst, error);
  // An existing folder also makes create_directories return false, so error decides instead.
  if (error) return FALSE;
  std::filesystem::copy_file(from, std::filesystem::path(hostDst) / from.filename(),
                             std::filesystem::copy_options::overwrite_existing, error);
  return error ? FALSE : TRUE;
}
