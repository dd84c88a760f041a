#include "platform/com/LocalActivation.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/base/Utf.h"
#include "platform/clock/Clock.h"
#include "platform/com/Channel.h"
#include "platform/com/ClassLocks.h"
#include "platform/com/RegistryText.h"
#include "platform/com/RemoteObject.h"
#include "platform/process/Process.h"
#include "platform/services/Services.h"

namespace lmn45::com {
namespace {

// How often activation looks for the class while it waits for a started server.
constexpr DWORD kPollMs = 5;

// Starts the program of a command line (Windows path first, then its arguments); *process
// receives its handle.
HRESULT StartServerProgram(const std::wstring& commandLine, HANDLE* process) {
  std::vector<wchar_t> text(commandLine.begin(), commandLine.end());
  text.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return CO_E_SERVER_EXEC_FAILURE;
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return S_OK;
}

// Asks the service control manager to start the service.
HRESULT StartLocalService(const std::wstring& serviceName) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return HRESULT_FROM_WIN32(GetLastError());
  SC_HANDLE service = OpenServiceW(manager, serviceName.c_str(), SERVICE_START);
  DWORD error = ERROR_SUCCESS;
  if (!service) {
    error = GetLastError();
  } else {
    if (!StartServiceW(service, 0, nullptr)) error = GetLastError();
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return error == ERROR_SUCCESS || error == ERROR_SERVICE_ALREADY_RUNNING ? S_OK : HRESULT_FROM_WIN32(error);
}

// Starts the class's server as the registry says.
HRESULT StartClassServer(REFCLSID clsid, HANDLE* process) {
  // The class in this process's view, else in the 64-bit view (a 64-bit server's class).
  std::wstring classKey = L"CLSID\\" + reg::GuidText(clsid);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return REGDB_E_CLASSNOTREG;
  RegCloseKey(key);
  std::wstring appId, service, commandLine;
  if (reg::ReadClassString(classKey, L"AppID", &appId) &&
      reg::ReadClassString(L"AppID\\" + appId, L"LocalService", &service) && !service.empty())
    return StartLocalService(service);
  if (reg::ReadClassString(classKey + L"\\LocalServer32", nullptr, &commandLine) && !commandLine.empty())
    return StartServerProgram(commandLine + L" -Embedding", process);
  return REGDB_E_CLASSNOTREG;
}

// Binds the class object (kBindClass) or a new instance (kBindCreate) at the server listening at
// path. False when no server takes the connection (none listens, or the one that listened was
// ending and dropped it); CO_E_SERVER_EXEC_FAILURE when the one listening may not serve the class.
bool BindRunningClass(const std::string& path, uint32_t mode, REFIID riid, void** ppv, HRESULT* hr) {
  int error = 0;
  auto connection = detail::ClientConnection::Open(path, &error);
  if (!connection && error == EACCES) *hr = CO_E_SERVER_EXEC_FAILURE;
  if (!connection) return error == EACCES;
  *hr = detail::BindOnConnection(std::move(connection), mode, riid, ppv);
  return *hr != RPC_E_DISCONNECTED;
}

// Binds at the process that serves the class now, or at the one the registry starts for it. One
// caller of the root starts the class's server at a time, under the class's start lock: it looks
// once more whether the class is offered, starts the server and waits (bounded) for the class;
// callers that find the lock taken look for the class meanwhile. So clients that activate the
// class at once while no server runs start one server, and bind there.
HRESULT BindLocalClass(REFCLSID clsid, uint32_t mode, REFIID riid, void** ppv) {
  std::string path = channel::ClassSocketPath(clsid);
  if (HRESULT hr = S_OK; BindRunningClass(path, mode, riid, ppv, &hr)) return hr;
  detail::ClassLock starting(clsid, detail::ClassLock::Kind::Start);
  platform::clock::TimedWait wait(kActivationTimeoutMs);
  bool starter = false;      // this caller starts the server (held the lock, or none to be had)
  HANDLE process = nullptr;  // the program it started, while it waits for it
  auto result = [&](HRESULT hr) {
    if (process) CloseHandle(process);
    return hr;
  };
  for (;;) {
    if (!starter && starting.TryAcquire() != detail::ClassLock::Taken::Busy) {
      starter = true;
      // Looked at again under the lock: a server started under it just before offers the class.
      if (HRESULT hr = S_OK; BindRunningClass(path, mode, riid, ppv, &hr)) return result(hr);
      if (HRESULT hr = StartClassServer(clsid, &process); FAILED(hr)) return result(hr);
    }
    HRESULT hr = S_OK;
    if (BindRunningClass(path, mode, riid, ppv, &hr)) return result(hr);
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      // It ended without offering the class: when another server took it meanwhile (this one's
      // registration was refused), the class is had there.
      if (BindRunningClass(path, mode, riid, ppv, &hr)) return result(hr);
      return result(CO_E_SERVER_EXEC_FAILURE);
    }
    DWORD ms = wait.RealWaitMs();
    if (ms == 0) {
      wait.Expire();
      return result(CO_E_SERVER_EXEC_FAILURE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kPollMs)));
  }
}

// The class whose socket path this is (its last part is the CLSID in braces).
bool ClassOfSocketPath(const std::string& path, CLSID* clsid) {
  std::wstring text = platform::FromUtf8(path.substr(path.find_last_of('/') + 1));
  return SUCCEEDED(CLSIDFromString(text.c_str(), clsid)) && channel::ClassSocketPath(*clsid) == path;
}

}  // namespace

namespace detail {

HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return BindLocalClass(clsid, remoting::kBindClass, riid, ppv);
}

HRESULT CreateLocalInstance(const std::string& path, REFIID riid, void** ppv) {
  HRESULT hr = BindRemoteObject(path, remoting::kBindCreate, riid, ppv);
  if (hr != CO_E_SERVER_EXEC_FAILURE && hr != RPC_E_DISCONNECTED) return hr;
  // The server of this class object no longer takes connections: it has revoked its class and
  // is ending. As a new activation would, the instance is made by the process that serves the
  // class now, or by a new one started for it.
  CLSID clsid;
  if (!ClassOfSocketPath(path, &clsid)) return hr;
  return BindLocalClass(clsid, remoting::kBindCreate, riid, ppv);
}

}  // namespace detail
}  // namespace lmn45::com
