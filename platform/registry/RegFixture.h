// Loads registry content written in the .reg text form into the store (the current root):
//
//   Windows Registry Editor Version 5.00        (optional header; REGEDIT4 too)
//   ; a comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Kestrelon\ZEL]  (creates the key; HKLM, HKCU, HKCR, HKU too)
//   "Name"="text with \" and \\"                 (REG_SZ)
//   @="default value"
//   "Count"=dword:0000000a                        (REG_DWORD, hexadecimal)
//   "Data"=hex:01,02,ff                           (REG_BINARY; a line may end in "\" to go on)
//   "Path"=hex(2):41,00,00,00                     (hex(N): type N, stored bytes as given;
//                                                  hex(7) REG_MULTI_SZ, hex(b) REG_QWORD)
//   "Old"=-                                       (deletes the value)
//   [-HKEY_LOCAL_MACHINE\SOFTWARE\Old]            (deletes the key and everything below it)
//
// Paths are taken as written (64-bit view: a 32-bit key is written with its WOW6432Node). Used by
// tests and by the device template of the plug-and-play stand-in.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace lmn45::registry {

// True when every line was understood and applied; otherwise false with the line number and
// the reason in *error (lines before it stay applied).
bool LoadRegText(std::wstring_view text, std::wstring* error = nullptr);
// The same for a file (UTF-8, or UTF-16LE with a byte-order mark) given by its host path.
bool LoadRegFile(const std::string& hostPath, std::wstring* error = nullptr);
// Splits "HIVE\rest" into the predefined key (full or short name, any case) and the rest; false
// for an unknown hive name.
bool SplitKeyPath(const std::wstring& path, HKEY& hive, std::wstring& rest);

}  // namespace lmn45::registry
