/*
 * Serves IZELHAL objects whose raw_Control codes each set up one situation for a test: echoed
 * data, replaced out values, results that are not failures, a long wait, the end of the process.
 * HalTestFactory hands out one shared class factory, which makes a new object for each successful
 * or failed query. The objects share the lock owner, the live count and one event, so code 6 on
 * one object can end the wait that code 5 began on another.
 */
#include "interfaces/testing/HalTestObject.h"

#include <unistd.h>

#include <mutex>
#include <string>

#include "common/utils/WinUtils.h"
#include "platform/com/CallContext.h"
#include "platform/com/ComObject.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/sync/Sync.h"

namespace lmn45::zel::testing {
namespace {

using namespace lmn45::com;

std::atomic<int> g_live{0};
std::atomic<void (*)()> g_lastReleased{nullptr};
std::mutex g_lockOwnerGuard;
const void* g_lockOwner = nullptr;
std::atomic<bool> g_pumpWaiting{false};

// Auto-reset: a signal sent just before the wait begins is kept, and one wait consumes it.
HANDLE PumpEvent() {
  static HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

class HalTestObject final : public RefCounted<DescribedDispatch<IZELHAL>> {
 public:
  HalTestObject() { ++g_live; }
  ~HalTestObject() override {
    // Its final Release came while one of its calls still ran: the server ends, so that its
    // clients see that fault.
    if (m_callsWaiting.load() != 0) _exit(9);
    {
      // An object that goes without unlocking must not keep the scanner locked; a stale address
      // could also match a later object.
      std::lock_guard<std::mutex> guard(g_lockOwnerGuard);
      if (g_lockOwner == this) g_lockOwner = nullptr;
    }
    // The atomic decrement lets just one destructor see zero. The handler runs inside that
    // destructor, on the thread of the final Release.
    if (--g_live == 0) {
      if (void (*handler)() = g_lastReleased.load()) handler();
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IZELHAL*>(this), riid, ppv, {IID_IDispatch, IID_IZELHAL});
  }

  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD) override {
    if (lPID == 0 || !lpStatus) return E_INVALIDARG;
    *lpStatus = 0;
    std::lock_guard<std::mutex> guard(g_lockOwnerGuard);
    // The lock is not counted: its owner may lock again, and a single unlock then frees it.
    if (g_lockOwner && g_lockOwner != this) return ZELHAL_RESULT_BUSY;
    g_lockOwner = this;
    return S_OK;
  }

  HRESULT raw_UnlockScanner(LONG* lpStatus) override {
    if (!lpStatus) return E_INVALIDARG;
    *lpStatus = 0;
    std::lock_guard<std::mutex> guard(g_lockOwnerGuard);
    if (g_lockOwner == this) g_lockOwner = nullptr;
    return S_OK;
  }

  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) return E_FAIL;
    // Only the low byte selects the case, so 0x80000005 also runs code 5. The numbers have
    // meanings of their own here, not those of the ZELHAL_CC_ codes.
    switch (lCC & 0xFF) {
      case 1:
        *pstrXMLOut = strXMLIn ? SysAllocStringLen(strXMLIn, SysStringLen(strXMLIn)) : nullptr;
        return VariantCopy(pvBufOut, pvBufIn);
      case 2: {
        *pstrXMLOut = SysAllocString((L"<Out vt=\"" + std::to_wstring(pvBufOut->vt) + L"\"/>").c_str());
        // Cleared only after the arriving type went into the document, since VariantClear resets
        // it to VT_EMPTY.
        VariantClear(pvBufOut);
        pvBufOut->vt = VT_UI4;
        pvBufOut->ulVal = 42;
        return S_OK;
      }
      case 3:
        return ZELHAL_RESULT_LLD_FAILED;
      case 4:
        return ZELHAL_RESULT_BUSY;
      case 5: {
        ++m_callsWaiting;
        g_pumpWaiting = true;
        DWORD woke = WaitWithMessagePump(PumpEvent(), 20000);
        g_pumpWaiting = false;
        --m_callsWaiting;
        return woke == WAIT_OBJECT_0 ? S_OK : HRESULT_FROM_WIN32(WAIT_TIMEOUT);
      }
      case 6:
        // The exchange lets one caller claim the waiting call. With none waiting no event is set,
        // so no stray signal ends a later wait.
        if (!g_pumpWaiting.exchange(false)) return S_FALSE;
        SetEvent(PumpEvent());
        return S_OK;
      case 7: {
        CallerIdentity caller;
        if (HRESULT hr = GetCallerIdentity(&caller); FAILED(hr)) return hr;
        *pstrXMLOut = SysAllocString((L"<Caller pid=\"" + std::to_wstring(caller.processId) + L"\" uid=\"" +
                                      std::to_wstring(caller.userId) + L"\"/>")
                                         .c_str());
        return S_OK;
      }
      case 8:
        _exit(8);
      case 9:
        VariantClear(pvBufOut);
        pvBufOut->vt = VT_UI4;
        pvBufOut->ulVal = static_cast<ULONG>(g_live.load());
        return S_OK;
      case 10:
        VariantClear(pvBufOut);
        pvBufOut->vt = VT_DISPATCH;
        pvBufOut->pdispVal = nullptr;
        return S_OK;
      case 11:
        return g_pumpWaiting ? S_OK : S_FALSE;
      default:
        return E_NOTIMPL;
    }
  }

  HRESULT raw_Read(BSTR, BSTR, LONG lSessionBoundary) override {
    if (lSessionBoundary < 1 || lSessionBoundary > 6) return ZELHAL_E_BAD_SESSION_BOUNDARY;
    return S_OK;
  }

 private:
  std::atomic<int> m_callsWaiting{0};  // its calls of code 5 under way
};

class HalTestClass final : public StaticLifetime<IClassFactory> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new HalTestObject;
    HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the creation reference: the caller keeps the one from QueryInterface, and if that
    // failed the object is destroyed here.
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int LiveHalObjects() { return g_live.load(); }

void SetLastObjectReleased(void (*handler)()) { g_lastReleased.store(handler); }

IClassFactory* HalTestFactory() {
  static HalTestClass factory;
  return &factory;
}

}  // namespace lmn45::zel::testing
