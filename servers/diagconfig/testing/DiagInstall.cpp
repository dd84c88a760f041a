/*
 * Sets up the files and registration that tests of the diagnostics modules need.
 */
#include "servers/diagconfig/testing/DiagInstall.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interfaces/KesDiagConfig.h"
#include "servers/diagconfig/DiagConfigFile.h"
#include "servers/emitter/Emit.h"
#include "servers/testing/InstallModule.h"

namespace lmn45::outside::testing {

bool RegisterDiagConfigServerAt(const wchar_t* windowsPath) {
  return RegisterInprocServer(CLSID_KesDiagConfig, windowsPath);
}

bool InstallDiagnostics() {
  // The steps stop at the first failure, and registration comes last, so the class is registered
  // only once the modules are in place.
  return PlaceModule(LMN45_KESDIAGCONFIG_MODULE, kDiagConfigPath) && PlaceModule(LMN45_KESEMIT_MODULE, kEmitterPath) &&
         PlaceModule(LMN45_KESNOEMIT_MODULE, kNoEmitEmitterPath) && RegisterDiagConfigServerAt(kDiagConfigPath);
}

void WriteDiagConfigFile(const std::string& text) {
  std::string path = DiagConfigFilePath();
  std::string next = path + ".new";
  {
    // The block closes and flushes the stream before the rename, so a polling reader meets either
    // the old file or the complete new one.
    std::ofstream file(next, std::ios::binary | std::ios::trunc);
    file << text;
  }
  std::filesystem::rename(next, path);
}

std::string ReadDiagnosticsLog() {
  std::ifstream file(DiagnosticsLogPath(), std::ios::binary);
  std::ostringstream content;
  // With no log, nothing is copied and the result stays empty.
  content << file.rdbuf();
  return content.str();
}

}  // namespace lmn45::outside::testing
