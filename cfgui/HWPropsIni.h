// The file HWProps.ini that the scanner's TWAIN data source and WIA driver read: its section
// and keys as the driver page keeps them.
#pragma once

inline constexpr wchar_t kHWPropsIniName[] = L"HWProps.ini";
inline constexpr wchar_t kHWPropsSection[] = L"TWAIN";

inline constexpr wchar_t kIniDriversSettingsLock[] = L"DriversSettingsLock";
inline constexpr wchar_t kIniTwainAutoXfer[] = L"TWAIN_AutoXfer";
inline constexpr wchar_t kIniTwainAutoClose[] = L"TWAIN_AutoClose";
inline constexpr wchar_t kIniTwainForceUILess[] = L"TWAIN_ForceUILess";
inline constexpr wchar_t kIniTwainProfileOverrides[] = L"TWAIN_ProfileOverrides";
inline constexpr wchar_t kIniTwainFailOpenNotPresent[] = L"TWAIN_FailOpenNotPresent";
inline constexpr wchar_t kIniTwainEndUserCompression[] = L"TWAIN_EndUserCompression";
inline constexpr wchar_t kIniTwainRememberCompression[] = L"TWAIN_RememberCompression";
inline constexpr wchar_t kIniTwainSeqUnsupport[] = L"TWAIN_Seq_Unsupport";
inline constexpr wchar_t kIniTwainTopmost[] = L"TWAIN_Topmost";
inline constexpr wchar_t kIniDefaultWiaUi[] = L"DEFAULT_WIA_UI";
inline constexpr wchar_t kIniEmulateWia10[] = L"EMULATE_WIA_1_0";
inline constexpr wchar_t kIniDriversProfile[] = L"DriversProfile";

// The stored forms of the two fixed presets.
inline constexpr wchar_t kProfileDefaultSettings[] = L"_";
inline constexpr wchar_t kProfileLastUsed[] = L"@Last@used@";
