// The fixed display names of the logging classes. A class logs under its display name and its
// data under the display name followed by ".Data"; the diagnostics configuration switches
// logging by these names, so they are kept here, in one place, exactly as configured.
#pragma once

// The XML settings store (every deliverable).
inline constexpr wchar_t LOGNAME_MSXML6_ROOT[] = L"MSXML6Root";
inline constexpr wchar_t LOGNAME_MSXML6_STORE_TMPL[] = L"MSXML6StoreTmpl";
inline constexpr wchar_t LOGNAME_MSXML6_STORE_BASE[] = L"MSXML6StoreBase";
inline constexpr wchar_t LOGNAME_MSXML6_STORE_STL[] = L"MSXML6StoreSTL";
inline constexpr wchar_t LOGNAME_MSXML6_STORE_BSTR[] = L"MSXML6StoreBSTR";

// lmn45halsvc
inline constexpr wchar_t LOGNAME_HAL_SERVICE_MODULE[] = L"HAL Service Module";
inline constexpr wchar_t LOGNAME_HAL_SCANNER_BASE[] = L"CZELHALScannerBase Interface";

// lmn45lld
inline constexpr wchar_t LOGNAME_LLD_API[] = L"LMN45 LLD API";
inline constexpr wchar_t LOGNAME_ZEL_LMN45_LLD[] = L"ZEL LMN45 LLD";
inline constexpr wchar_t LOGNAME_ZEL_BASE_LLD[] = L"ZEL Base LLD";
inline constexpr wchar_t LOGNAME_ZEL_AVISION_LLD[] = L"ZEL AVision LLD";
inline constexpr wchar_t LOGNAME_SCANNER_SETTINGS_BASE[] = L"ZEL ScannerSettingsBase";
inline constexpr wchar_t LOGNAME_SCANNER_SETTINGS[] = L"CScannerSettings LLD settings";
inline constexpr wchar_t LOGNAME_SCANNER_SETTINGS_AV[] = L"CScannerSettings_AV LLD settings";
inline constexpr wchar_t LOGNAME_SCANNER_ENUMERATOR[] = L"Scanner Enumerator";
inline constexpr wchar_t LOGNAME_SCANNER_BASE[] = L"Scanner Base";
inline constexpr wchar_t LOGNAME_USB_DEVICE[] = L"USB Device";
inline constexpr wchar_t LOGNAME_DEVICE_DRIVER[] = L"Device Driver";
inline constexpr wchar_t LOGNAME_AVISION_DEVICE[] = L"Avision Device";

// lmn45halinproc
inline constexpr wchar_t LOGNAME_HAL_SCANNER_INPROC[] = L"CZELHALScannerInProc Interface";

// lmn45cfgui
inline constexpr wchar_t LOGNAME_SCANNER_DRIVER_UI[] = L"Scanner Driver UI";
inline constexpr wchar_t LOGNAME_BASE_SCANNER_DRIVER_UI[] = L"Base Scanner Driver UI";

// zelfirmtool
inline constexpr wchar_t LOGNAME_FW_UPDATER[] = L"ZELFWUpdater";
inline constexpr wchar_t LOGNAME_HAL_WRAPPER[] = L"CHALWrapper";
inline constexpr wchar_t LOGNAME_FW_UPDATER_DIALOG[] = L"zelfwupdater dialog";

// lmn45cw4hal
inline constexpr wchar_t LOGNAME_TWAIN_WRAP[] = L"CTWAINwrap Interface";
inline constexpr wchar_t LOGNAME_CW4_HAL[] = L"CW4ZELHAL Interface";
