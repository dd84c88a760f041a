/*
 * Delivers dispatch events from a source to its advised sinks while sinks come and go on other
 * threads. Advise, Unadvise and FireDispatch share the connection map under one lock, which is not
 * held while a sink's own code runs, so a sink may call back in. FireDispatch notes its thread in
 * a connection's callers around the call, and Unadvise waits on that note before it releases the
 * sink. DispEventSink is the other end: it reaches the point through the source's container and
 * keeps the cookie for disconnecting.
 */
#include "platform/com/ConnectionPoint.h"

#include <vector>

#include "platform/com/ComObject.h"

namespace lmn45::com {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid)
    : m_container(container), m_iid(eventIid) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  return AnswerInterface(static_cast<IConnectionPoint*>(this), riid, ppv, {IID_IConnectionPoint});
}

ULONG ConnectionPoint::AddRef() { return m_container->AddRef(); }
ULONG ConnectionPoint::Release() { return m_container->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = m_iid;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  m_container->AddRef();
  *ppCPC = m_container;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  IUnknown* sink = nullptr;
  // Asked before the lock is taken, because this runs the sink's code. The reference it returns is
  // the one the connection keeps until Unadvise. A sink that reports success but gives no pointer
  // is turned away too.
  if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> guard(m_lock);
  DWORD cookie = m_nextCookie++;
  // After cookie 0xFFFFFFFF the counter wraps to 0, which is skipped because callers see 0 when
  // Advise fails.
  if (m_nextCookie == 0) m_nextCookie = 1;
  m_connections.emplace(cookie, std::make_shared<Connection>(Connection{sink, {}}));
  *pdwCookie = cookie;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie) {
  std::shared_ptr<Connection> connection;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    auto it = m_connections.find(dwCookie);
    if (it == m_connections.end()) return CONNECT_E_NOCONNECTION;
    connection = it->second;
    // Erased before the wait: FireDispatch looks the connection up again under the lock, so from
    // here no new call to this sink begins.
    m_connections.erase(it);
    // A sink that unadvises from inside its own event does not wait for itself.
    const std::thread::id self = std::this_thread::get_id();
    // Ends when the callers left are all entries of this thread. With callers {A, A, B} and A
    // unadvising, 3 differs from 2 and A waits; once B has returned, 2 equals 2.
    m_callEnded.wait(guard, [&] { return connection->callers.size() == connection->callers.count(self); });
  }
  // Done outside the lock, since the sink's Release may run code that enters this point again.
  connection->sink->Release();
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

size_t ConnectionPoint::ConnectionCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections.size();
}

size_t ConnectionPoint::FireDispatch(DISPID dispId) {
  // A snapshot, so that sinks may advise or unadvise during the round without upsetting the loop;
  // one that joins meanwhile is not called for this event. The shared pointers keep each record
  // valid after its removal from the map.
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [cookie, connection] : m_connections) targets.push_back(connection);
  }
  const std::thread::id self = std::this_thread::get_id();
  size_t called = 0;
  for (auto& connection : targets) {
    {
      // Still connected? Then this call counts as in progress until it returns.
      std::lock_guard<std::mutex> guard(m_lock);
      bool connected = false;
      for (auto& [cookie, current] : m_connections) connected = connected || current == connection;
      if (!connected) continue;
      connection->callers.insert(self);
    }
    auto* dispatch = static_cast<IDispatch*>(connection->sink);  // asked for a dispatch event IID
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    dispatch->Invoke(dispId, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    VariantClear(&result);
    ++called;
    std::lock_guard<std::mutex> guard(m_lock);
    // Removes a single entry. Erasing by value would also drop the entry of an outer call on this
    // thread, when a sink's handler fires another event, and Unadvise elsewhere would stop waiting
    // too early.
    connection->callers.erase(connection->callers.find(self));
    m_callEnded.notify_all();
  }
  return called;
}

void ConnectionPoint::UnadviseAll() {
  // Cookies are collected first because Unadvise takes the same non-recursive lock and erases from
  // the map.
  std::vector<DWORD> cookies;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [cookie, connection] : m_connections) cookies.push_back(cookie);
  }
  for (DWORD cookie : cookies) Unadvise(cookie);
}

HRESULT DispEventSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, m_iid)) {
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT DispEventSink::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT DispEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT DispEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT DispEventSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                              EXCEPINFO*, UINT*) {
  return OnDispEvent(dispIdMember, pDispParams, pVarResult);
}

HRESULT DispEventSink::DispEventAdvise(IUnknown* source) {
  if (!source) return E_POINTER;
  // One connection at a time: a further advise succeeds without effect, even when it names another
  // source.
  if (IsAdvised()) return S_OK;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(m_iid, &point);
  container->Release();
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
  point->Release();
  if (SUCCEEDED(hr)) m_dwEventCookie = cookie;
  return hr;
}

// The cookie has meaning only at the point that issued it, so source must be the object that was
// advised on.
HRESULT DispEventSink::DispEventUnadvise(IUnknown* source) {
  if (!IsAdvised()) return S_OK;
  if (!source) return E_POINTER;
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(m_iid, &point);
  container->Release();
  if (FAILED(hr)) return hr;
  hr = point->Unadvise(m_dwEventCookie);
  point->Release();
  // Cleared whatever Unadvise answered. The early returns above leave the cookie in place, so the
  // sink still counts as advised and the call can be repeated.
  m_dwEventCookie = kNotAdvised;
  return hr;
}

}  // namespace lmn45::com
