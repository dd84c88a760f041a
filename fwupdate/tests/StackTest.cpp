// The real updater through the whole stack: zelfirmtool, started as a 32-bit process, reads the
// versions through the x86 in-process HAL, the device's HAL service and the driver from a
// simulated scanner, offers the change and, on Yes, meets the driver's refusal of the write.
// The user is played by the robot plug-in (robot/FwRobot.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "halinproc/testing/RunningStack.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/fs/Environment.h"
#include "platform/module/Module.h"
#include "platform/module/ProcessBits.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::fwupdate::testing {
namespace {

constexpr wchar_t kUpdater[] = L"C:\\Program Files (x86)\\Common Files\\Kestrelon\\zelfirmtool.exe";
constexpr wchar_t kInprocX86[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45halinproc.dll";

// The symbolic name of the simulated scanner with the serial, from its device key.
std::wstring SymbolicNameOf(const std::string& serial) {
  const std::wstring wanted = L"#" + lmn45::platform::FromUtf8(serial) + L"#";
  for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
    std::wstring key = std::wstring(lmn45::platform::pnp::kImageClassKeyPath) + L"\\" + device.number;
    wchar_t value[520] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"SymbolicName", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
      continue;
    std::wstring name = value, upper = name;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    std::wstring wantedUpper = wanted;
    for (wchar_t& c : wantedUpper) c = static_cast<wchar_t>(std::towupper(c));
    if (upper.find(wantedUpper) != std::wstring::npos) return name;
  }
  return {};
}

// The processes of the stack are 64-bit ones: they are started while this process, which plays
// a 32-bit one, does not pass that on.
class SixtyFourBitChildren {
 public:
  SixtyFourBitChildren() { lmn45::module::DeclareProcess32Bit(false); }
  ~SixtyFourBitChildren() { lmn45::module::DeclareProcess32Bit(true); }
};

// The in-process HAL's x86 copy registered for 32-bit processes, as its installation does.
HRESULT RegisterX86InprocHal() {
  HMODULE module = LoadLibraryW(kInprocX86);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  return registerServer ? registerServer() : E_FAIL;
}

// Runs the updater for the scanner with the robot answering the offer; its exit code and what
// the robot saw.
DWORD RunWithRobot(const std::wstring& symbolicName, const char* answer, std::vector<std::string>* seen) {
  const std::string log = std::string(std::getenv("LMN45_ROOT")) + "/fwrobot.log";
  std::remove(log.c_str());
  // The child's environment is the one Windows code of this process sees.
  SetEnvironmentVariableW(L"QT_PLUGIN_PATH", lmn45::platform::FromUtf8(FW_ROBOT_PATH).c_str());
  SetEnvironmentVariableW(L"QT_QPA_GENERIC_PLUGINS", L"fwrobot");
  SetEnvironmentVariableW(L"LMN45_FWROBOT", lmn45::platform::FromUtf8(answer).c_str());
  std::wstring commandLine = std::wstring(L"\"") + kUpdater + L"\" \"" + symbolicName + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  DWORD code = 0xDEAD;
  if (CreateProcessW(kUpdater, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  SetEnvironmentVariableW(L"QT_QPA_GENERIC_PLUGINS", nullptr);
  SetEnvironmentVariableW(L"LMN45_FWROBOT", nullptr);
  std::ifstream file(log);
  for (std::string line; std::getline(file, line);) seen->push_back(line);
  return code;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Stack, TheUpdaterMeetsTheDriversRefusal) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    std::unique_ptr<lmn45::halinproc::testing::RunningStack> stack;
    {
      SixtyFourBitChildren bits;
      stack = std::make_unique<lmn45::halinproc::testing::RunningStack>();
    }
    ASSERT_TRUE(stack->Started());
    const std::string reboot = "\\n\\nPlease reboot your computer, turn your scanner off then back on again, and try again.";
    const struct {
      const char* serial;
      std::vector<std::string> options;
      DWORD exitCode;
      std::string offer;  // empty: no window at all
    } cases[] = {
        {"FWSTACK01", {}, 2,
         "offer: Version conflict. The scanner's firmware version (1.05) is newer than the version (1.02) provided with "
         "the scanner driver. Do you want to change the scanner's firmware version anyway?"},
        {"FWSTACK02", {"--revision", "1.00"}, 2,
         "offer: The scanner's firmware version is 1.00. We recommend you use version 1.02. Would you like to update the "
         "scanner to version 1.02 now?"},
        {"FWSTACK03", {"--revision", "1.02"}, 1, ""},
    };
    bool registered = false;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.serial);
      lmn45::halinproc::testing::StackScanner scanner;
      std::string error;
      {
        SixtyFourBitChildren bits;
        ASSERT_TRUE(stack->Plug(c.serial, c.options, &scanner, &error)) << error;
      }
      if (!registered) {
        ASSERT_EQ(RegisterX86InprocHal(), S_OK);
        registered = true;
      }
      const std::wstring symbolicName = SymbolicNameOf(c.serial);
      ASSERT_FALSE(symbolicName.empty());
      std::vector<std::string> seen;
      EXPECT_EQ(RunWithRobot(symbolicName, "yes", &seen), c.exitCode);
      if (c.offer.empty()) {
        EXPECT_TRUE(seen.empty()) << "no window: " << (seen.empty() ? "" : seen[0]);
        continue;
      }
      EXPECT_TRUE(Contains(seen, c.offer)) << (seen.size() > 1 ? seen[1] : "nothing seen");
      EXPECT_TRUE(Contains(seen, "box 3: Unknown error occured." + reboot)) << "the write was refused";
    }
  }
  CoUninitialize();
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
