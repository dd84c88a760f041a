// The small Windows utilities the panels share: starting a program and waiting for it, the
// maker's program folders, file versions, the power-off switch, the device key of the module's
// device and its values, and widget sizes.
#pragma once

#include <QtGlobal>

#include <string>

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

class QWidget;
struct IZELHAL;

// Starts program (its file name and the arguments, a blank put before them, are its command
// line) in folder and waits for it with the message-pumping wait (seconds; -1: no limit).
// The exit code (259 while it still runs), else the wait's result; the start's error when it
// does not start; 1 when the command line cannot be made.
Q_DECL_EXPORT unsigned RunProcessAndWait(const std::wstring& program, const std::wstring& folder, const std::wstring& arguments,
                           DWORD creationFlags, int seconds);
Q_DECL_EXPORT bool HasWow64Directory();
// "<Program Files>\Kestrelon\<subFolder>\"; false when the folder cannot be had.
Q_DECL_EXPORT bool GetProgramFilesPath(const std::wstring& subFolder, std::wstring& out);
// The same under the 32-bit program folder on 64-bit Windows.
Q_DECL_EXPORT bool GetProgramFilesX86Path(const std::wstring& subFolder, std::wstring& out);
// The FileVersion text of a file's version resource; "X, X, X, X" when there is none.
Q_DECL_EXPORT std::wstring GetFileVersionString(const std::wstring& path);
// HKLM "software\kestrelon" DisablePowerOff nonzero.
Q_DECL_EXPORT bool IsPowerOffDisabled();
// The HKLM-relative path of the first device key whose HAL_CLSID is guid (exactly); empty
// when none.
Q_DECL_EXPORT std::wstring FindDeviceKeyByHalClsid(const std::wstring& guid);
// A value of the device key as a string (at most 1024 bytes); empty when key or value is
// missing.
Q_DECL_EXPORT std::wstring ReadDeviceRegistryValue(const std::wstring& deviceKeyPath, const std::wstring& name);
// Whether the device key of guid has a nonempty CombineWith value.
Q_DECL_EXPORT bool HasCombinedDevice(const std::wstring& guid);
// IZELHAL::Control straight on the HAL: xmlIn as a BSTR (null: none), the input buffer a VT_UI4
// of *value or VT_EMPTY, the output buffer VT_EMPTY; the XML answer into *xmlOut (the caller
// frees it), or freed when xmlOut is null.
Q_DECL_EXPORT HRESULT CallControl(IZELHAL* hal, LONG code, const std::wstring* xmlIn, BSTR* xmlOut,
                                  const DWORD* value = nullptr);
// adjustSize on every descendant widget, then on the widget itself.
Q_DECL_EXPORT void AdjustChildSizes(QWidget* widget);
