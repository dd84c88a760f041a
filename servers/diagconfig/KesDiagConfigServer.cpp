/*
 * Serves the configuration file over COM and tells connected sinks when the file changes. Queries
 * go through Current, which compares the file's stamp with the stored one and reads the file again
 * only if they differ. Separately, a watcher thread polls the stamp and fires the change event,
 * holding a reference to the object while it does so. m_lock guards the configuration and the
 * names set by callers, while WatchState has its own lock for stopping the thread.
 */
#include "servers/diagconfig/KesDiagConfigServer.h"

#include <chrono>
#include <new>
#include <vector>

namespace lmn45::outside {
namespace {

// Counts servers and feature lists alike, so a list still held by a caller also keeps the module
// from reporting that it can unload.
std::atomic<long> g_liveObjects{0};

// The feature names of one module, items numbered from 1.
class CKesDiagFeatureList final
    : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IKesDiagFeatureList>> {
 public:
  explicit CKesDiagFeatureList(std::vector<std::wstring> names) : m_names(std::move(names)) { ++g_liveObjects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IKesDiagFeatureList*>(this), riid, ppv,
                                       {IID_IDispatch, IKesDiagFeatureList::kIid});
  }

  HRESULT raw_Unused1() override { return E_NOTIMPL; }
  HRESULT raw_GetItemName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // With 3 names, 1 to 3 are valid and map to elements 0 to 2; 0 and 4 are refused.
    if (index < 1 || static_cast<size_t>(index) > m_names.size()) return E_INVALIDARG;
    *name = SysAllocString(m_names[static_cast<size_t>(index) - 1].c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT raw_GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_names.size());
    return S_OK;
  }

 private:
  ~CKesDiagFeatureList() override { --g_liveObjects; }

  const std::vector<std::wstring> m_names;
};

// A null BSTR is an empty string by COM convention, and SysStringLen gives 0 for it.
std::wstring FromBstr(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

constexpr auto kWatchInterval = std::chrono::milliseconds(50);

}  // namespace

CKesDiagConfig::CKesDiagConfig()
    : m_path(DiagConfigFilePath()), m_events(static_cast<IConnectionPointContainer*>(this), DIID__IKesDiagConfigEvents) {
  ++g_liveObjects;
  // The stamp is taken before the read: a change between the two leaves an older stamp stored, so
  // the next query reads the file again.
  m_stamp = StampOf(m_path);
  m_config = ReadDiagConfig(m_path);
  m_watch = std::make_shared<WatchState>();
  // Every change after the configuration read above is announced.
  m_watcher = std::thread(&CKesDiagConfig::WatchConfigFile, this, m_watch, m_path, m_stamp);
}

CKesDiagConfig::~CKesDiagConfig() {
  {
    // Setting the flag under the lock keeps the watcher from missing the wake-up between testing
    // the flag and going to sleep.
    std::lock_guard<std::mutex> guard(m_watch->lock);
    m_watch->stop = true;
  }
  m_watch->wake.notify_all();
  // A thread can't join itself. In the other case the join must come before the members are
  // destroyed, because the watcher uses m_events and the count.
  if (m_watcher.get_id() == std::this_thread::get_id())
    m_watcher.detach();  // released by a sink inside an event: the watcher ends on its own
  else
    m_watcher.join();
  m_events.UnadviseAll();
  --g_liveObjects;
}

long CKesDiagConfig::LiveObjects() { return g_liveObjects.load(); }

HRESULT CKesDiagConfig::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is reached through IKesDiagConfig each time, since both bases derive from it and COM
  // identity needs one fixed pointer.
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IKesDiagConfig::kIid)) {
    *ppv = static_cast<IKesDiagConfig*>(this);
  } else if (IsEqualGUID(riid, IID_IConnectionPointContainer)) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CKesDiagConfig::AddRef() { return ++m_refs; }

// Raises the count only from a non-zero value. A plain increment could take it from 0 to 1 during
// destruction, and the matching Release would delete the object a second time. A failed exchange
// reloads refs, so the loop tests the fresh value.
bool CKesDiagConfig::AddRefIfAlive() {
  ULONG refs = m_refs.load();
  while (refs != 0) {
    if (m_refs.compare_exchange_weak(refs, refs + 1)) return true;
  }
  return false;
}

ULONG CKesDiagConfig::Release() {
  // The result is kept in a local because m_refs is gone after the delete.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// Returns a copy, so callers work on it without holding m_lock.
DiagConfig CKesDiagConfig::Current() {
  std::lock_guard<std::mutex> guard(m_lock);
  DiagConfigStamp now = StampOf(m_path);
  if (!(now == m_stamp)) {
    m_stamp = now;
    m_config = ReadDiagConfig(m_path);
  }
  return m_config;
}

HRESULT CKesDiagConfig::FlagOf(BSTR feature, ULONG* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  try {
    // Current takes and frees m_lock itself; the mutex isn't recursive, so this call must stay
    // outside the guarded block below.
    DiagConfig config = Current();
    std::wstring module;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      module = m_moduleName;
    }
    *flags = config.FlagOf(module, FromBstr(feature));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CKesDiagConfig::raw_QueryFeatureFlag(BSTR feature, ULONG* flags) { return FlagOf(feature, flags); }
HRESULT CKesDiagConfig::raw_ReadFeatureFlag(BSTR feature, ULONG* flags) { return FlagOf(feature, flags); }

HRESULT CKesDiagConfig::raw_SetVendorKey(BSTR key) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    m_vendorKey = FromBstr(key);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CKesDiagConfig::raw_SetModuleName(BSTR module) {
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    m_moduleName = FromBstr(module);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Uses the module passed in, not the one set by raw_SetModuleName. The list is a snapshot that
// later file changes don't alter.
HRESULT CKesDiagConfig::raw_GetModuleFeatures(BSTR module, IUnknown** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  try {
    *list = static_cast<IKesDiagFeatureList*>(new CKesDiagFeatureList(Current().FeaturesOf(FromBstr(module))));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CKesDiagConfig::raw_GetEmitterPath(BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  try {
    *path = SysAllocString(Current().emitterPath.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CKesDiagConfig::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

HRESULT CKesDiagConfig::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (!IsEqualGUID(riid, DIID__IKesDiagConfigEvents)) return CONNECT_E_NOCONNECTION;
  // This reference belongs to the caller, who must release it.
  m_events.AddRef();
  *ppCP = &m_events;
  return S_OK;
}

void CKesDiagConfig::WatchConfigFile(CKesDiagConfig* self, std::shared_ptr<WatchState> state, std::string path,
                                     DiagConfigStamp announced) {
  // Events reach the sinks on a thread of the multithreaded apartment.
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock<std::mutex> guard(state->lock);
  // The wait frees the lock while sleeping and yields false on a timeout, which means poll again.
  // Several changes within one interval are announced as one event.
  while (!state->wake.wait_for(guard, kWatchInterval, [&] { return state->stop; })) {
    DiagConfigStamp now = StampOf(path);
    if (now == announced) continue;
    announced = now;
    if (!self->AddRefIfAlive()) continue;  // the object is being destroyed: no more events
    // A sink may drop the last outside reference, and the destructor then runs in the Release
    // below and takes this same lock, so it must be free by now.
    guard.unlock();
    self->m_events.FireDispatch(DISPID_KESDIAGCONFIG_CHANGED);
    self->Release();  // may end the object; only the state is used from here on
    guard.lock();
  }
  guard.unlock();
  if (SUCCEEDED(init)) CoUninitialize();
}

}  // namespace lmn45::outside
