// Test support: installs the diagnostics-configuration server and emitters into the current
// root's drive tree, as an installer would, and reads and writes the files they use.
#pragma once

#include <string>

namespace lmn45::outside::testing {

// The Windows paths the modules are installed under.
inline constexpr wchar_t kDiagConfigPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\Diagnostics\\KesDiagConfig.dll";
inline constexpr wchar_t kEmitterPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\Diagnostics\\KesEmit.dll";
// An emitter module without the Emit export.
inline constexpr wchar_t kNoEmitEmitterPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\Diagnostics\\KesNoEmit.dll";

// Places the server module at kDiagConfigPath and registers CLSID_KesDiagConfig with it as its
// InprocServer32; places both emitters. False when a step fails.
bool InstallDiagnostics();
// Registers CLSID_KesDiagConfig with windowsPath as its InprocServer32.
bool RegisterDiagConfigServerAt(const wchar_t* windowsPath);
// Replaces diagconfig.ini in the root in one step (a new file renamed over the old one).
void WriteDiagConfigFile(const std::string& text);
// The diagnostics log the emitter wrote (empty when there is none).
std::string ReadDiagnosticsLog();

}  // namespace lmn45::outside::testing
