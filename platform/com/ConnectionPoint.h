// Connection points: a source object offers IConnectionPointContainer; each of its outgoing
// interfaces has an IConnectionPoint, where sinks Advise (receiving a cookie, never 0) and
// Unadvise. ConnectionPoint is the reusable source side; DispEventSink the reusable sink side of
// a dispatch event interface.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

struct IConnectionPointContainer;
struct IEnumConnections;      // enumeration is not offered (E_NOTIMPL)
struct IEnumConnectionPoints;

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;

namespace lmn45::com {

// One connection point of a source object, kept as a member of it: its references count on the
// container. Advise asks the sink for the event interface (CONNECT_E_CANNOTCONNECT when it lacks
// it) and holds that reference until Unadvise. Unadvise returns only after the calls in
// progress to that sink on other threads have returned, so a sink may be destroyed right after
// it has unadvised.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetConnectionInterface(IID* pIID) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  HRESULT Unadvise(DWORD dwCookie) override;
  HRESULT EnumConnections(IEnumConnections** ppEnum) override;

  const IID& EventIid() const { return m_iid; }
  size_t ConnectionCount() const;
  // Invokes dispId without arguments on every connected sink (as IDispatch). Each sink's
  // failure is its own; the result is the number of sinks called.
  size_t FireDispatch(DISPID dispId);
  // Drops every connection (the owner's destructor calls it).
  void UnadviseAll();

 private:
  struct Connection {
    IUnknown* sink;
    std::multiset<std::thread::id> callers;  // threads inside a call to this sink
  };

  IConnectionPointContainer* m_container;
  IID m_iid;
  mutable std::mutex m_lock;
  std::condition_variable m_callEnded;
  std::map<DWORD, std::shared_ptr<Connection>> m_connections;
  DWORD m_nextCookie = 1;
};

// The sink side of a dispatch event interface, carried by an object whose life its owner
// controls (AddRef and Release count nothing). Invoke hands each event to OnDispEvent.
class DispEventSink : public IDispatch {
 public:
  static constexpr DWORD kNotAdvised = 0xFEFEFEFE;

  explicit DispEventSink(REFIID eventIid) : m_iid(eventIid) {}
  DispEventSink(const DispEventSink&) = delete;
  DispEventSink& operator=(const DispEventSink&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // Connects to the source's connection point of the event interface.
  HRESULT DispEventAdvise(IUnknown* source);
  // Disconnects (S_OK when not connected).
  HRESULT DispEventUnadvise(IUnknown* source);
  bool IsAdvised() const { return m_dwEventCookie != kNotAdvised; }

 protected:
  ~DispEventSink() = default;
  // One event; pVarResult may be null.
  virtual HRESULT OnDispEvent(DISPID dispId, DISPPARAMS* params, VARIANT* pVarResult) = 0;

  DWORD m_dwEventCookie = kNotAdvised;
  IID m_iid;
};

}  // namespace lmn45::com
