// The launcher object: IKesSessionLauncher and IKesSessionValues on one identity, answering the
// values of the session the launcher runs in; its class object (the outside components' one).
#include <atomic>
#include <new>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/security/Sid.h"
#include "platform/security/Token.h"
#include "servers/InprocClassFactory.h"
#include "servers/sessionlauncher/KesSessionLauncher.h"

namespace lmn45::outside::sessionlauncher {
namespace {

using com::DescribedDispatch;

// Each Launcher adds itself when constructed and takes itself off when destroyed. The serving loop
// ends only when it finds zero here.
std::atomic<int> g_live{0};
std::atomic<void (*)()> g_lastReleased{nullptr};

class Launcher final : public DescribedDispatch<IKesSessionLauncher>, public DescribedDispatch<IKesSessionValues> {
 public:
  Launcher() { ++g_live; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown and IDispatch are reachable through both bases, so they are tied to the
    // IKesSessionLauncher side: COM compares IUnknown pointers to tell whether two interfaces
    // belong to one object.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
        IsEqualGUID(riid, IID_IKesSessionLauncher)) {
      *ppv = static_cast<IKesSessionLauncher*>(this);
    } else if (IsEqualGUID(riid, IID_IKesSessionValues)) {
      *ppv = static_cast<IKesSessionValues*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // Kept in a local because m_refs is gone once the object has deleted itself.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT raw_GetValue(BSTR strName, BSTR* pstrValue) override {
    if (!pstrValue) return E_POINTER;
    *pstrValue = nullptr;
    // The null test comes first because a wstring cannot be built from a null pointer. The whole
    // counted length is compared, case included, so "usersid" gets E_INVALIDARG.
    if (strName == nullptr || std::wstring(strName, SysStringLen(strName)) != L"UserSID") return E_INVALIDARG;
    // The launcher runs as the session's user: its own token names it.
    security::SidBytes user = security::TokenUserSid();
    std::wstring text = security::SidText(user.data());
    if (text.empty()) return E_FAIL;
    *pstrValue = SysAllocString(text.c_str());
    return *pstrValue ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~Launcher() {
    // The handler runs on the thread that made the last release, and runs again if the count rises
    // and returns to zero.
    if (--g_live == 0) {
      if (void (*handler)() = g_lastReleased.load()) handler();
    }
  }

  std::atomic<ULONG> m_refs{1};
};

}  // namespace

IClassFactory* LauncherClassObject() {
  static InprocClassFactory<Launcher> factory;
  return &factory;
}

int LiveLauncherObjects() { return g_live.load(); }

void SetLastLauncherObjectReleased(void (*handler)()) { g_lastReleased.store(handler); }

}  // namespace lmn45::outside::sessionlauncher
