// Activation of classes served by other processes (CLSCTX_LOCAL_SERVER).
//
// CoGetClassObject and CoCreateInstance connect to the class's socket when a process serves it.
// When none does, HKCR\CLSID\{clsid} decides: its AppID value names HKCR\AppID\{appid}, whose
// LocalService value asks the service control manager to start that service; else the
// LocalServer32 default value is the program's command line, started with " -Embedding"
// appended. Then activation waits at most kActivationTimeoutMs for the class to be offered:
// CO_E_SERVER_EXEC_FAILURE when it is not (or when the started program ends first),
// REGDB_E_CLASSNOTREG when the registry names no way to start the class.
//
// The object's calls then travel over the connection; a server that ends (or drops the
// connection) fails the calls in progress and all later ones with RPC_E_DISCONNECTED.
#pragma once

#include <functional>
#include <string>

#include "platform/com/Unknown.h"

namespace lmn45::com {

inline constexpr DWORD kActivationTimeoutMs = 30000;

// Starts the program of a command line (Windows path first, quoted or not, then its arguments);
// *process receives a handle signalled when the program has ended (or null), which the caller
// closes. The built-in launcher is CreateProcessW.
using ServerLauncher = std::function<HRESULT(const std::wstring& commandLine, HANDLE* process)>;
// Asks the service control manager to start a service; S_OK when it runs or is starting.
using ServiceStarter = std::function<HRESULT(const std::wstring& serviceName)>;

// The built-in launcher: CreateProcessW of the command line.
HRESULT StartServerProgram(const std::wstring& commandLine, HANDLE* process);

// Replace the way programs and services are started (empty: the built-in ways).
void SetServerLauncher(ServerLauncher launcher);
void SetServiceStarter(ServiceStarter starter);

namespace detail {
// The class object's riid interface for clsid from the process that serves it.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);
}  // namespace detail

}  // namespace lmn45::com
