#include "common/diag/DiagSink.h"

#include <new>

#include "common/diag/SectionLock.h"
#include "platform/module/Module.h"

namespace {

// The process's Global Interface Table.
_com_ptr_t<IGlobalInterfaceTable> GlobalInterfaceTable() {
  _com_ptr_t<IGlobalInterfaceTable> git;
  lmn45::com::CheckResult(git.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER));
  return git;
}

}  // namespace

_KesDiagSink::_KesDiagSink(const wchar_t* vendorKey, const wchar_t* moduleName)
    : lmn45::com::DispEventSink(DIID__IKesDiagConfigEvents),
      m_strVendorKey(vendorKey ? vendorKey : L""),
      m_strModuleName(moduleName ? moduleName : L"") {
  InitializeCriticalSection(&m_csSink);
  IKesDiagConfigPtr server;
  if (FAILED(server.CreateInstance(CLSID_KesDiagConfig, nullptr, CLSCTX_ALL))) return;
  m_pServer = server;
  try {
    m_pServer->SetVendorKey(m_strVendorKey.c_str());
    lmn45::com::CheckResult(
        GlobalInterfaceTable()->RegisterInterfaceInGlobal(m_pServer, IKesDiagConfig::kIid, &m_dwServerCookie));
    DispEventAdvise(m_pServer);  // the sink works without the event, only without its updates
    ReloadDiagConfig(m_pServer);
  } catch (const _com_error&) {
    // The sink keeps its server and whatever it reached.
  }
}

_KesDiagSink::~_KesDiagSink() {
  try {
    DisconnectEvents();
    if (m_dwServerCookie != 0) {
      GlobalInterfaceTable()->RevokeInterfaceFromGlobal(m_dwServerCookie);
      m_dwServerCookie = 0;
    }
  } catch (const _com_error&) {
  }
  DeleteCriticalSection(&m_csSink);
  m_pServer = nullptr;
  // The emitter DLL stays loaded.
}

void _KesDiagSink::DisconnectEvents() {
  if (IsAdvised()) DispEventUnadvise(m_pServer);
  m_dwEventCookie = kNotAdvised;
}

HRESULT _KesDiagSink::OnDispEvent(DISPID dispId, DISPPARAMS*, VARIANT* pVarResult) {
  if (dispId != DISPID_KESDIAGCONFIG_CHANGED) return DISP_E_MEMBERNOTFOUND;
  LONG result = OnDiagConfigChanged();
  if (pVarResult) {
    VariantClear(pVarResult);
    pVarResult->vt = VT_I4;
    pVarResult->lVal = result;
  }
  return S_OK;
}

void _KesDiagSink::Log(unsigned level, unsigned processId, unsigned threadId, const wchar_t* timeStamp,
                       const wchar_t* featureName, const wchar_t* text) {
  try {
    // The sink lock keeps a reload from freeing the emitter during the call.
    CSectionLock lock(&m_csSink);
    if (!m_pfnEmit) return;
    std::wstring vendorKey = m_strVendorKey;
    std::wstring stamp = timeStamp ? timeStamp : L"";
    std::wstring moduleAndFeature = m_strModuleName + L"." + (featureName ? featureName : L"");
    std::wstring line = text ? text : L"";
    m_pfnEmit(vendorKey.c_str(), level, processId, threadId, stamp.c_str(), moduleAndFeature.c_str(),
              text ? line.c_str() : nullptr);
  } catch (...) {
    // A line that cannot be handed over is dropped.
  }
}

ULONG* _KesDiagSink::GetFeatureFlagPtr(std::wstring featureName) {
  ULONG flags = 0;
  if (m_dwServerCookie != 0) {
    try {
      IKesDiagConfigPtr server;
      lmn45::com::CheckResult(GlobalInterfaceTable()->GetInterfaceFromGlobal(
          m_dwServerCookie, IKesDiagConfig::kIid, reinterpret_cast<void**>(&server)));
      server->SetModuleName(m_strModuleName.c_str());
      server->QueryFeatureFlag(featureName.c_str(), &flags);
    } catch (...) {
      flags = 0;  // a server that fails sets the word to 0
    }
  }
  ULONG* word = CLogInterface::GetFeatureFlagPtr(featureName);
  SetFeatureFlag(featureName, flags);
  return word;
}

void _KesDiagSink::ReloadDiagConfig(IKesDiagConfig* server) {
  if (!server) return;
  CSectionLock lock(&m_csSink);

  IKesDiagFeatureListPtr features;
  {
    IUnknownPtr list;
    server->GetModuleFeatures(m_strModuleName.c_str(), &list);
    features = IKesDiagFeatureListPtr(list);
  }

  std::wstring emitterPath = server->GetEmitterPath();
  if (emitterPath != m_strEmitterPath) {
    if (m_hEmitter) {
      m_pfnEmit = nullptr;
      FreeLibrary(m_hEmitter);
      m_hEmitter = nullptr;
    }
    // The remembered path is that of the emitter now loaded: none until the new one loads, so
    // that a later report of the old path loads it again.
    m_strEmitterPath.clear();
    HMODULE emitter = emitterPath.empty() ? nullptr : LoadLibraryW(emitterPath.c_str());
    if (emitter) {
      auto emit = reinterpret_cast<EMITPROC>(GetProcAddress(emitter, "Emit"));
      if (emit) {
        m_hEmitter = emitter;
        m_pfnEmit = emit;
        m_strEmitterPath = emitterPath;
      } else {
        FreeLibrary(emitter);
      }
    }
  }

  if (features) {
    LONG count = features->GetCount();
    for (LONG i = 1; i <= count; ++i) {
      std::wstring name = features->GetItemName(i);
      server->SetModuleName(m_strModuleName.c_str());
      ULONG flags = 0;
      server->ReadFeatureFlag(name.c_str(), &flags);
      SetFeatureFlag(name, flags);
    }
  }
}
