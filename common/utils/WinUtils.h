// Small free functions every deliverable compiles in: formatting that does not depend on the
// user's locale, the wait that keeps window messages flowing, the one-time PATH extension with
// the maker's common-files folder, the paths of the maker's shared folders, the friendly name
// without its instance suffix and the FileVersion text of a file.
//
// Formats are Windows wide printf formats (%s wide, %S narrow, %lX 32 bits, %I64d ...).
// Nothing here throws, except std::bad_alloc when a std::wstring cannot grow.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/base/WinTypes.h"

// Formats into buffer (count characters) in the "C" locale. Returns the number of characters
// written; a text that does not fit is an error: a negative result and an empty buffer.
int FormatCLocale(wchar_t* buffer, size_t count, const wchar_t* format, ...);
int FormatCLocaleV(wchar_t* buffer, size_t count, const wchar_t* format, va_list args);

// Formats in the "C" locale into out, whatever the length; out is empty when the text cannot
// be made.
std::wstring& FormatAlloc(std::wstring& out, const wchar_t* format, ...);
std::wstring& FormatAllocV(std::wstring& out, const wchar_t* format, va_list args);

// The same in the C runtime's current locale.
std::wstring& FormatToWString(std::wstring& out, const wchar_t* format, ...);
std::wstring& FormatToWStringV(std::wstring& out, const wchar_t* format, va_list args);
// The same, telling a text that cannot be made (false, out empty) from an empty one.
bool TryFormatToWStringV(std::wstring& out, const wchar_t* format, va_list args);

// Waits for one handle while dispatching the calling thread's messages (up to 256 per turn;
// the handle and the time are looked at between turns). A finite time-out is honoured even
// while messages keep arriving; a time-out of 0 dispatches what is queued and returns the
// handle's state. Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. On a thread whose GUI
// toolkit took the wait over (platform/thread/PumpingWait.h), the toolkit's events run instead.
DWORD WaitWithMessagePump(HANDLE handle, DWORD timeout);

// A copy with a to z made upper case; every other character stays.
std::wstring ToUpperString(const std::wstring& text);

// The friendly name without its instance suffix (a blank, "#" and a number): with "#" at a
// position above 1 (counted from 0), everything from the character before the "#" on is
// dropped; any other name is kept whole.
std::wstring FriendlyNameWithoutSuffix(const std::wstring& friendlyName);

// The three version-information functions a file's version is read with: the platform's own
// (platform/version) or those a caller took from the Version.dll it loaded.
struct VersionInfoFunctions {
  DWORD (*getFileVersionInfoSize)(LPCWSTR, LPDWORD);
  BOOL (*getFileVersionInfo)(LPCWSTR, DWORD, DWORD, LPVOID);
  BOOL (*verQueryValue)(LPCVOID, LPCWSTR, LPVOID*, UINT*);
};
// The FileVersion text of the version resource's first translation (the string FileVersion of
// that language and code page); "X, X, X, X" when any step fails or a function is missing.
std::wstring ReadFileVersionText(const std::wstring& path, const VersionInfoFunctions& functions);

// The marker variable of the service, the driver and the in-process HAL.
inline constexpr wchar_t PATH_MARKER_KESTRELON2010[] = L"Kestrelon2010";
// The marker variable of the firmware updater.
inline constexpr wchar_t PATH_MARKER_FW_UPDATER[] = L"Kestrelon2010_ZELFWUpdater";

// Puts the maker's common-files folder and ";" in front of the process's "Path" unless the
// marker variable is set; then sets the marker to "true". True when Path is (now) extended.
bool PrependToPathOnce(const wchar_t* marker);
// The driver's form, with the marker "Kestrelon2010".
bool PrependToPathOnce();
// Builds the common-files folder of the maker, then PrependToPathOnce(marker).
bool AddCommonFilesToPath(const wchar_t* marker);

// The common application-data folder, "\", company, "\", sub path (without its own leading and
// trailing backslash), "\". The folder is named, never created. The shell's result is left as
// the thread's last error on failure (out unchanged), 0 on success.
bool GetCommonAppDataPath(const std::wstring& company, const std::wstring& subPath, std::wstring& out);

// The common-files folder followed by "Kestrelon\". buffer: at least MAX_PATH characters from
// new[]; the function owns it and frees it in every outcome.
bool GetCommonFilesPath(std::wstring& out, wchar_t* buffer);
// The same under the 32-bit common-files folder (the common-files folder when there is none).
bool GetCommonFilesX86Path(std::wstring& out, wchar_t* buffer);
// The panels' form: allocates and frees its own buffer.
bool GetCommonFilesX86Path(std::wstring& out);
