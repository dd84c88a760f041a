// A diagnostics-configuration server under the test's control, registered for this process
// only: its words, emitter path and failing queries are set by the test, and the test fires
// its change event on its own thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "interfaces/KesDiagConfig.h"

// A reference-counted COM object: whoever creates it holds the first reference, and the last
// Release() deletes it. What the test sets lives in Config, outside the object, so it survives a
// stop and a new start of the sink.
class FakeDiagConfig final : public lmn45::com::DispatchVtableOnly<IKesDiagConfig>, public IConnectionPointContainer {
 public:
  // State shared by the test and every object the fake's class makes.
  struct Config {
    // Guards the flags, the failing queries and the emitter path. The counters and the pointer
    // below are atomic and are used without it.
    std::mutex lock;
    std::map<std::wstring, ULONG> flags;
    std::set<std::wstring> failingQueries;  // QueryFeatureFlag answers E_FAIL for these
    std::wstring emitterPath;
    // Objects ever made; never lowered, so a test can tell a new server from a kept one.
    std::atomic<int> created{0};
    std::atomic<int> alive{0};
    // Holds no reference. The newest object sets it, and a final Release() clears it.
    std::atomic<FakeDiagConfig*> last{nullptr};
  };

  explicit FakeDiagConfig(Config* config) : m_config(config) {
    ++m_config->created;
    ++m_config->alive;
    m_config->last = this;
  }

  // Fires the change event to the advised sinks, on the calling thread.
  size_t FireChanged() { return m_events.FireDispatch(DISPID_KESDIAGCONFIG_CHANGED); }

  // Both bases derive from IUnknown, so a plain conversion to it would be ambiguous. Asking for
  // IUnknown gives the IKesDiagConfig pointer whichever base is asked, as COM's identity rule
  // requires. A reference is added only on success; an unknown interface gives null and
  // E_NOINTERFACE.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IKesDiagConfig::kIid))
      *ppv = static_cast<IKesDiagConfig*>(this);
    else if (IsEqualGUID(riid, IID_IConnectionPointContainer))
      *ppv = static_cast<IConnectionPointContainer*>(this);
    else
      return *ppv = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The result is kept in a local because the object may be gone by the return. The atomic
    // decrement lets only one caller see 0.
    ULONG left = --m_refs;
    if (left == 0) {
      // Config is updated before the delete, since m_config is a member of the object being
      // deleted.
      m_config->last = nullptr;
      --m_config->alive;
      delete this;
    }
    return left;
  }

  // A name without an entry is no error: it gives 0 and S_OK. A failing query returns before the
  // output is written.
  HRESULT raw_QueryFeatureFlag(BSTR feature, ULONG* flags) override {
    std::lock_guard<std::mutex> guard(m_config->lock);
    if (m_config->failingQueries.count(feature)) return E_FAIL;
    *flags = m_config->flags.count(feature) ? m_config->flags[feature] : 0;
    return S_OK;
  }
  // Does not look at failingQueries, so a name that fails above is still answered here.
  HRESULT raw_ReadFeatureFlag(BSTR feature, ULONG* flags) override {
    std::lock_guard<std::mutex> guard(m_config->lock);
    *flags = m_config->flags.count(feature) ? m_config->flags[feature] : 0;
    return S_OK;
  }
  HRESULT raw_Unused3() override { return E_NOTIMPL; }
  HRESULT raw_Unused4() override { return E_NOTIMPL; }
  HRESULT raw_SetVendorKey(BSTR) override { return S_OK; }
  HRESULT raw_Unused6() override { return E_NOTIMPL; }
  HRESULT raw_SetModuleName(BSTR) override { return S_OK; }
  HRESULT raw_Unused8() override { return E_NOTIMPL; }
  HRESULT raw_GetModuleFeatures(BSTR, IUnknown** list) override;
  // The string is a fresh copy that the caller must free with SysFreeString.
  HRESULT raw_GetEmitterPath(BSTR* path) override {
    std::lock_guard<std::mutex> guard(m_config->lock);
    *path = SysAllocString(m_config->emitterPath.c_str());
    return S_OK;
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  // Only the change event interface has a connection point. It is a member of this object, and the
  // caller receives it with a reference added.
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
    if (!IsEqualGUID(riid, DIID__IKesDiagConfigEvents)) return CONNECT_E_NOCONNECTION;
    m_events.AddRef();
    *cp = &m_events;
    return S_OK;
  }

 private:
  // Private, so the object can be neither put on the stack nor deleted from outside; Release() is
  // the way to end it.
  ~FakeDiagConfig() = default;
  Config* m_config;
  std::atomic<ULONG> m_refs{1};
  lmn45::com::ConnectionPoint m_events{static_cast<IConnectionPointContainer*>(this), DIID__IKesDiagConfigEvents};
};

// Holds its own copy of the names, so flags set later do not change a list already handed out.
class FakeFeatureList final : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IKesDiagFeatureList>> {
 public:
  explicit FakeFeatureList(std::vector<std::wstring> names) : m_names(std::move(names)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IKesDiagFeatureList*>(this), riid, ppv, {IKesDiagFeatureList::kIid});
  }
  HRESULT raw_Unused1() override { return E_NOTIMPL; }
  HRESULT raw_GetItemName(LONG index, BSTR* name) override {
    // Indexes start at 1: with three names, 1 gives m_names[0] and 3 gives m_names[2], while 0 and
    // 4 are refused.
    if (index < 1 || static_cast<size_t>(index) > m_names.size()) return E_INVALIDARG;
    *name = SysAllocString(m_names[static_cast<size_t>(index - 1)].c_str());
    return S_OK;
  }
  HRESULT raw_GetCount(LONG* count) override {
    *count = static_cast<LONG>(m_names.size());
    return S_OK;
  }

 private:
  ~FakeFeatureList() override = default;
  std::vector<std::wstring> m_names;
};

// Defined down here because it needs the complete FakeFeatureList. The module argument is ignored:
// each name with a flag is listed, ".Data" names included, in the map's sorted order.
inline HRESULT FakeDiagConfig::raw_GetModuleFeatures(BSTR, IUnknown** list) {
  std::vector<std::wstring> names;
  {
    // Held only while the names are copied; the list is built after it is released.
    std::lock_guard<std::mutex> guard(m_config->lock);
    for (auto& [name, word] : m_config->flags) names.push_back(name);
  }
  *list = static_cast<IKesDiagFeatureList*>(new FakeFeatureList(std::move(names)));
  return S_OK;
}

class FakeDiagConfigFactory final : public lmn45::com::StaticLifetime<IClassFactory> {
 public:
  explicit FakeDiagConfigFactory(FakeDiagConfig::Config* config) : m_config(config) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    // The new server starts with one reference and a successful query adds the caller's, making 2;
    // the Release() below leaves 1. If the query fails, that Release() goes from 1 to 0 and
    // deletes the server, so nothing leaks.
    auto* server = new FakeDiagConfig(m_config);
    HRESULT hr = server->QueryInterface(riid, ppv);
    server->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  FakeDiagConfig::Config* m_config;
};
