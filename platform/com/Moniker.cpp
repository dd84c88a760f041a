/*
 * Parses session display names into monikers and binds these to class objects. MkParseDisplayName
 * checks the form of the name and stores its parts in a SessionMoniker; whether the session can be
 * reached is tested only in BindToObject, which then asks CoGetClassObject. Binding requires a
 * bind context but registers nothing in it. The context keeps its own list of references under a
 * lock.
 */
#include "platform/com/Moniker.h"

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/WideFormat.h"
#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/session/Session.h"

namespace lmn45::com {
namespace {

// Holds one reference for each registration, so an object registered twice is listed twice and
// each RevokeObjectBound drops one of them.
class BindContext final : public RefCounted<IBindCtx> {
 public:
  ~BindContext() override { ReleaseBoundObjects(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IBindCtx*>(this), riid, ppv, {IID_IBindCtx});
  }
  HRESULT RegisterObjectBound(IUnknown* punk) override {
    if (!punk) return E_INVALIDARG;
    punk->AddRef();
    std::lock_guard<std::mutex> guard(m_lock);
    m_bound.push_back(punk);
    return S_OK;
  }
  HRESULT RevokeObjectBound(IUnknown* punk) override {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
      if (*it == punk) {
        (*it)->Release();
        m_bound.erase(it);
        return S_OK;
      }
    }
    return MK_E_NOOBJECT;
  }
  HRESULT ReleaseBoundObjects() override {
    std::vector<IUnknown*> bound;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Taking the list out under the lock lets the releases run without it, so an object that
      // calls this context while it is destroyed does not block on the lock.
      bound.swap(m_bound);
    }
    for (IUnknown* object : bound) object->Release();
    return S_OK;
  }

 private:
  std::mutex m_lock;
  std::vector<IUnknown*> m_bound;
};

// "Session:<session>!clsid:<clsid>".
class SessionMoniker final : public RefCounted<IMoniker> {
 public:
  SessionMoniker(std::wstring displayName, bool console, DWORD session, CLSID clsid)
      : m_displayName(std::move(displayName)), m_console(console), m_session(session), m_clsid(clsid) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return AnswerInterface(static_cast<IMoniker*>(this), riid, ppv, {IID_IMoniker});
  }
  HRESULT BindToObject(IBindCtx* pbc, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!pbc) return E_INVALIDARG;
    if (!m_console && m_session != 0 && m_session != WTSGetActiveConsoleSessionId()) return MK_E_UNAVAILABLE;
    return CoGetClassObject(m_clsid, CLSCTX_LOCAL_SERVER, nullptr, riid, ppv);
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppsz) override {
    if (!ppsz) return E_POINTER;
    // The size counts the terminating null, which the copy below includes; the caller frees the
    // block with CoTaskMemFree.
    size_t bytes = (m_displayName.size() + 1) * sizeof(wchar_t);
    *ppsz = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*ppsz) return E_OUTOFMEMORY;
    std::wmemcpy(*ppsz, m_displayName.c_str(), m_displayName.size() + 1);
    return S_OK;
  }

 private:
  std::wstring m_displayName;
  bool m_console;
  DWORD m_session;
  CLSID m_clsid;
};

bool StartsWithNoCase(const std::wstring& text, size_t at, const wchar_t* prefix) {
  size_t n = std::wcslen(prefix);
  // The length is tested first, so a position at the very end, as after a final "!", simply does
  // not match.
  return text.size() >= at + n && _wcsnicmp(text.c_str() + at, prefix, n) == 0;
}

}  // namespace
}  // namespace lmn45::com

HRESULT CreateBindCtx(DWORD, LPBC* ppbc) {
  if (!ppbc) return E_INVALIDARG;
  *ppbc = new lmn45::com::BindContext;
  return S_OK;
}

HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk) {
  using namespace lmn45::com;
  if (!pbc || !szUserName || !pchEaten || !ppmk) return E_INVALIDARG;
  *ppmk = nullptr;
  *pchEaten = 0;
  std::wstring name(szUserName);
  if (!StartsWithNoCase(name, 0, L"Session:")) return MK_E_SYNTAX;
  // The length of "Session:".
  size_t at = 8;
  size_t bang = name.find(L'!', at);
  if (bang == std::wstring::npos) return MK_E_SYNTAX;
  std::wstring session = name.substr(at, bang - at);
  bool console = _wcsicmp(session.c_str(), L"Console") == 0;
  DWORD number = 0;
  if (!console) {
    // The digit test refuses the signs and blanks that wcstoul would accept, and nine digits keep
    // the number at 999999999 or less, which fits a DWORD.
    if (session.empty() || session.find_first_not_of(L"0123456789") != std::wstring::npos || session.size() > 9)
      return MK_E_SYNTAX;
    number = static_cast<DWORD>(std::wcstoul(session.c_str(), nullptr, 10));
  }
  at = bang + 1;
  if (!StartsWithNoCase(name, at, L"clsid:")) return MK_E_SYNTAX;
  std::wstring guid = name.substr(at + 6);
  // Only one closing colon is dropped; with two, 37 characters remain and the length test fails.
  if (!guid.empty() && guid.back() == L':') guid.pop_back();
  CLSID clsid{};
  // 36 characters is a GUID without braces, so a name that has them (38) is refused;
  // CLSIDFromString needs them, hence they are added here.
  if (guid.size() != 36 || FAILED(CLSIDFromString((L"{" + guid + L"}").c_str(), &clsid))) return MK_E_SYNTAX;
  *ppmk = new SessionMoniker(name, console, number, clsid);
  *pchEaten = static_cast<ULONG>(name.size());
  return S_OK;
}
