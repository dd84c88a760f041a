// The diagnostics-configuration server object: answers the flag words and the emitter path
// from the operator's configuration file (DiagConfigFile.h), re-read whenever the file has
// changed, and fires DISPID_KESDIAGCONFIG_CHANGED on its _IKesDiagConfigEvents connection point
// when a watcher thread of the object sees the file change (polled every 50 ms while the object
// lives; the thread ends with the object).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "interfaces/KesDiagConfig.h"
#include "servers/diagconfig/DiagConfigFile.h"

namespace lmn45::outside {

class CKesDiagConfig final : public lmn45::com::DispatchVtableOnly<IKesDiagConfig>, public IConnectionPointContainer {
 public:
  CKesDiagConfig();
  CKesDiagConfig(const CKesDiagConfig&) = delete;
  CKesDiagConfig& operator=(const CKesDiagConfig&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT raw_QueryFeatureFlag(BSTR feature, ULONG* flags) override;
  HRESULT raw_ReadFeatureFlag(BSTR feature, ULONG* flags) override;
  HRESULT raw_Unused3() override { return E_NOTIMPL; }
  HRESULT raw_Unused4() override { return E_NOTIMPL; }
  HRESULT raw_SetVendorKey(BSTR key) override;
  HRESULT raw_Unused6() override { return E_NOTIMPL; }
  HRESULT raw_SetModuleName(BSTR module) override;
  HRESULT raw_Unused8() override { return E_NOTIMPL; }
  HRESULT raw_GetModuleFeatures(BSTR module, IUnknown** list) override;
  HRESULT raw_GetEmitterPath(BSTR* path) override;

  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // Objects of this module now alive (DllCanUnloadNow).
  static long LiveObjects();

 private:
  // The watcher's own state: it outlives the object when the last release happens on the
  // watcher thread itself (a sink releasing the server inside an event).
  struct WatchState {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
  };

  ~CKesDiagConfig();
  // The configuration as the file now says (re-read when its stamp changed).
  DiagConfig Current();
  // A reference for the watcher, unless the last one is already gone.
  bool AddRefIfAlive();
  HRESULT FlagOf(BSTR feature, ULONG* flags);
  static void WatchConfigFile(CKesDiagConfig* self, std::shared_ptr<WatchState> state, std::string path,
                              DiagConfigStamp announced);

  std::atomic<ULONG> m_refs{1};
  const std::string m_path;
  std::mutex m_lock;  // guards the members below
  DiagConfig m_config;
  DiagConfigStamp m_stamp;
  std::wstring m_vendorKey;
  std::wstring m_moduleName;

  lmn45::com::ConnectionPoint m_events;
  std::shared_ptr<WatchState> m_watch;
  std::thread m_watcher;
};

}  // namespace lmn45::outside
