#include "halinproc/testing/RunningStack.h"

#include <signal.h>

#include <chrono>
#include <cwctype>
#include <thread>

#include "platform/base/Utf.h"
#include "platform/pnp/DeviceKeys.h"
#include "platform/registry/Registry.h"
#include "platform/services/Services.h"

namespace lmn45::halinproc::testing {
namespace {

using lmn45::testing::ProgramProcess;

std::wstring DeviceValue(const std::wstring& number, const wchar_t* name) {
  std::wstring key = std::wstring(lmn45::platform::pnp::kImageClassKeyPath) + L"\\" + number;
  wchar_t buffer[520] = {};
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool ServiceRuns(const std::wstring& name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS) : nullptr;
  bool runs = service && lmn45::testing::QueryStatus(service).dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return runs;
}

}  // namespace

std::wstring BindingDocument(const std::wstring& halClsid) {
  return L"<HAL_CLSID>\r\n\t" + halClsid + L"\r\n</HAL_CLSID>";
}

RunningStack::RunningStack() {
  auto manager = std::make_unique<ProgramProcess>("platform/services/lmn45scm", std::vector<std::string>{});
  if (manager->ReadLine() == "ready") m_manager = std::move(manager);
}

RunningStack::~RunningStack() {
  for (auto& simulator : m_simulators) simulator->Stop(SIGTERM);
  m_simulators.clear();
  if (m_manager) m_manager->Stop(SIGTERM);
}

void RunningStack::StopManager() {
  if (m_manager) m_manager->Stop(SIGTERM);
  m_manager.reset();
}

bool RunningStack::Plug(const std::string& serial, const std::vector<std::string>& options, StackScanner* scanner,
                        std::string* error) {
  std::vector<std::string> args = {"--serial", serial};
  args.insert(args.end(), options.begin(), options.end());
  auto simulator = std::make_unique<ProgramProcess>("sim/daemon/lmn45sim", args);
  if (simulator->ReadLine() != "ready " + serial) {
    *error = "the simulator " + serial + " did not get ready";
    return false;
  }
  m_simulators.push_back(std::move(simulator));
  const std::wstring wideSerial = Lower(lmn45::platform::FromUtf8(serial));
  // Bounded: the installation runs the service's registration and start, a few seconds at most.
  for (int turn = 0; turn < 3000; ++turn) {
    for (const auto& device : lmn45::platform::pnp::InstalledDevices()) {
      const std::wstring path = DeviceValue(device.number, L"SymbolicName");
      if (Lower(path).find(L"#" + wideSerial + L"#") == std::wstring::npos) continue;
      std::wstring halPath = DeviceValue(device.number, L"HAL_PATH");
      std::wstring name = halPath.substr(halPath.rfind(L'\\') + 1);
      name = name.substr(0, name.rfind(L'.'));
      std::wstring clsid = DeviceValue(device.number, L"HAL_CLSID");
      if (!clsid.empty() && !DeviceValue(device.number, L"INPROC_CLSID").empty() && ServiceRuns(name)) {
        *scanner = StackScanner{serial, clsid, name};
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the service instance of " + serial + " did not come up";
  return false;
}

int RunningStack::SimCtl(const std::string& serial, const std::vector<std::string>& request, std::string* output) {
  std::vector<std::string> args = {"--serial", serial};
  args.insert(args.end(), request.begin(), request.end());
  std::string text;
  int code = lmn45::testing::RunProgram("tools/simctl/lmn45simctl", args, text);
  if (output) *output = text;
  return code;
}

}  // namespace lmn45::halinproc::testing
