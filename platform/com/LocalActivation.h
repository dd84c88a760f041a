// Activation of classes served by other processes (CLSCTX_LOCAL_SERVER).
//
// CoGetClassObject and CoCreateInstance connect to the class's socket when a process serves it.
// When none does, HKCR\CLSID\{clsid} decides: its AppID value names HKCR\AppID\{appid}, whose
// LocalService value asks the service control manager to start that service (a service that
// runs already is fine; the manager's other answers are the activation's, as HRESULTs); else the
// LocalServer32 default value is the program's command line, started with " -Embedding"
// appended (CreateProcessW). One activation of the root starts a class's server at a time (the
// others wait for its class, ClassLocks.h), so that clients activating a class at once while no
// server runs start one. Then activation waits at most kActivationTimeoutMs for the class to
// be offered:
// CO_E_SERVER_EXEC_FAILURE when it is not (or when the started program ends first),
// REGDB_E_CLASSNOTREG when the registry names no way to start the class. A server found at the
// class's name that runs as a user who may not serve the class (ClassServers.h) is refused at
// once, before anything is sent to it: CO_E_SERVER_EXEC_FAILURE, and a line in the event log.
//
// The object's calls then travel over the connection; a server that ends (or drops the
// connection) fails the calls in progress and all later ones with RPC_E_DISCONNECTED.
#pragma once

#include <string>

#include "platform/com/Unknown.h"

namespace lmn45::com {

inline constexpr DWORD kActivationTimeoutMs = 30000;

namespace detail {
// The class object's riid interface for clsid from the process that serves it.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// A new instance from the class object whose server listens at path (IClassFactory::
// CreateInstance of a remote class object). When that server has revoked the class meanwhile,
// the instance comes from the process that serves the class now, or from one started for it.
HRESULT CreateLocalInstance(const std::string& path, REFIID riid, void** ppv);
}  // namespace detail

}  // namespace lmn45::com
