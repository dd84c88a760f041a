// The diagnostics sink of a module: a worker thread that connects to the diagnostics-
// configuration server, learns which features of this module are switched on and which emitter
// DLL writes the log, publishes itself as the module's log object (g_LogObject), hands every log
// line to the emitter's Emit, and follows the configuration changes that the server announces.
// Without the server the module logs nothing. Each module that links this library has its own
// sink, thread and state; the sink is stopped when the module is unloaded at the latest.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "interfaces/KesDiagConfig.h"
#include "interfaces/KesEmit.h"
#include "platform/com/Com.h"
#include "platform/sync/CriticalSection.h"

class _KesDiagSink : public CLogInterface, public lmn45::com::DispEventSink {
 public:
  // Creates the server; when that succeeds, announces the vendor key, registers the server in
  // the Global Interface Table, connects to its change event and loads the configuration.
  _KesDiagSink(const wchar_t* vendorKey, const wchar_t* moduleName);
  ~_KesDiagSink() override;

  // Hands one line to Emit (nothing when no emitter is loaded).
  void Log(unsigned level, unsigned processId, unsigned threadId, const wchar_t* timeStamp,
           const wchar_t* featureName, const wchar_t* text) override;
  // The feature's word, after writing the server's current word for the feature into it.
  ULONG* GetFeatureFlagPtr(std::wstring featureName) override;

  // The handler of the server's change event; always 0.
  LONG OnDiagConfigChanged();
  // Reads the module's features and the emitter path from the server and applies them. A COM
  // error ends the reload early and reaches the caller.
  void ReloadDiagConfig(IKesDiagConfig* server);

  bool HasServer() const { return m_pServer != nullptr; }
  // Disconnects the change event (also done by the destructor). Returns once no event is being
  // delivered to this sink any more.
  void DisconnectEvents();

 protected:
  HRESULT OnDispEvent(DISPID dispId, DISPPARAMS* params, VARIANT* pVarResult) override;

 private:
  IKesDiagConfigPtr m_pServer;
  DWORD m_dwServerCookie = 0;
  CRITICAL_SECTION m_csSink;
  std::wstring m_strVendorKey;
  std::wstring m_strModuleName;
  std::wstring m_strEmitterPath;  // the path of the emitter now loaded; empty while none is
  HMODULE m_hEmitter = nullptr;
  EMITPROC m_pfnEmit = nullptr;
};

// Starts the module's sink thread and returns once it is ready; nothing while it exists.
void StartDiagSinkThread(const wchar_t* vendorKey, const wchar_t* moduleName);
// The driver's form: vendor key "Kestrelon", module name "LMN45".
void StartDiagSinkThread();
// Stops the sink thread and cleans up, so that a later start begins afresh. Harmless without a
// start.
void StopDiagSinkThread();
// The sink thread.
DWORD DiagSinkThreadProc(LPVOID parameter);
