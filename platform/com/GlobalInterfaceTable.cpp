/*
 * Keeps registered interface pointers in one mutex-guarded map from cookie to pointer, where each
 * entry owns one reference. Registering takes that reference, revoking gives it up, and a lookup
 * holds one of its own for the length of its query. Queries and releases run with the mutex free,
 * because it is not recursive and an object may call back into the table.
 */
#include "platform/com/GlobalInterfaceTable.h"

#include <map>
#include <mutex>

#include "platform/com/ComObject.h"

namespace lmn45::com {
namespace {

// The table lives as long as the process.
class GlobalInterfaceTable final : public StaticLifetime<IGlobalInterfaceTable> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IGlobalInterfaceTable*>(this), riid, ppv, {IID_IGlobalInterfaceTable});
  }

  HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) override {
    if (!pdwCookie) return E_INVALIDARG;
    *pdwCookie = 0;
    if (!pUnk) return E_INVALIDARG;
    IUnknown* held = nullptr;
    // The reference this query adds becomes the entry's own, so no AddRef follows.
    HRESULT hr = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&held));
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_lock);
    DWORD cookie = m_next++;
    // After the largest DWORD the counter wraps to 0 and moves on to 1, so 0 is never handed out.
    if (m_next == 0) m_next = 1;
    m_entries.emplace(cookie, Entry{held, riid});
    *pdwCookie = cookie;
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) override {
    IUnknown* held = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_entries.find(dwCookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      held = it->second.object;
      m_entries.erase(it);
    }
    held->Release();  // outside the lock: the object's destructor may use the table
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    IUnknown* held = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_entries.find(dwCookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      held = it->second.object;
      // Taken under the lock, while the entry still keeps the object alive; otherwise a concurrent
      // revoke could drop the last reference before the query below.
      held->AddRef();
    }
    HRESULT hr = held->QueryInterface(riid, ppv);
    held->Release();
    return hr;
  }

 private:
  struct Entry {
    IUnknown* object;
    IID iid;
  };
  std::mutex m_lock;
  std::map<DWORD, Entry> m_entries;
  DWORD m_next = 1;
};

}  // namespace

IGlobalInterfaceTable* ProcessGlobalInterfaceTable() {
  static GlobalInterfaceTable* table = new GlobalInterfaceTable;  // outlives static destructors
  return table;
}

}  // namespace lmn45::com
