// The maker's utility module ZELUtils.dll, kept in the maker's common-files folder. Its one
// export used here, ExtractHELP, copies a help file into a folder (made when missing); both
// are Windows paths inside the drive tree. TRUE when the copy was made.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr wchar_t kZELUtilsFileName[] = L"ZELUtils.dll";

extern "C" {
typedef BOOL (*ExtractHELPFunction)(const wchar_t* src, const wchar_t* dst);
}
