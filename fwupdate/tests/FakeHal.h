// A fake in-process HAL class of the updater's tests (module fwtestinprochal.dll): each call is
// recorded and answered as the test scripted it, through the registry of the test's root, so
// that it answers the same in the test's process and in an updater started by the test.
//
// Script: value <key> of kFakeHalKey, one answer per line, used in turn (the last one again
// for every later call): "<HRESULT in hexadecimal>[ <XML output>]"; an answer that starts with
// "WAIT " first waits for the event kFakeHalRelease. Keys: the control code in decimal, "Lock",
// "Unlock". Unscripted calls answer S_OK without output.
// Record: value "Calls", one line per call: "Control <code> <xml or (null)>" (its line breaks and
// tabs written as \r, \n and \t), "Lock <timeout>",
// "Unlock".
#pragma once

#include "platform/base/Guid.h"

namespace lmn45::fwupdate::testing {

// {5B0E37F4-6C41-4C7E-9A1D-2E8F3B6A7C10}
inline constexpr CLSID kFakeHalClass = {0x5B0E37F4, 0x6C41, 0x4C7E, {0x9A, 0x1D, 0x2E, 0x8F, 0x3B, 0x6A, 0x7C, 0x10}};
inline constexpr wchar_t kFakeHalClassText[] = L"{5B0E37F4-6C41-4C7E-9A1D-2E8F3B6A7C10}";
inline constexpr wchar_t kFakeHalKey[] = L"SOFTWARE\\Lmn45Tests\\FakeInProcHal";
inline constexpr wchar_t kFakeHalRelease[] = L"Global\\Lmn45FakeHalRelease";
inline constexpr wchar_t kFakeHalModule[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\fwtestinprochal.dll";

}  // namespace lmn45::fwupdate::testing
