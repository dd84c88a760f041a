// The fake in-process HAL of the updater's tests (see FakeHal.h).
#include <cwchar>
#include <string>

#include "fwupdate/tests/FakeHal.h"
#include "interfaces/IZELHAL.h"
#include "platform/com/Com.h"
#include "platform/com/Dispatch.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Sync.h"
#include "servers/InprocClassFactory.h"

using namespace lmn45::fwupdate::testing;

namespace {

// Serves as a COM in-process server whose scanner object does no device work: lock, unlock and
// control calls go to Answer(), which records the call and picks the reply from a script in the
// registry. Scripts, the record and the per-key counters live in that key and not in memory, so
// they carry on across objects and processes. The key is opened in the 64-bit view, so 32-bit and
// 64-bit processes see the same one. COM reaches the object through DllGetClassObject() and the
// factory.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// Asks for the size first and then for the data. A missing value and one that is not REG_SZ both
// read as empty text, which Answer() takes as unscripted.
std::wstring ReadText(HKEY key, const std::wstring& name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return {};
  // The size counts bytes including the terminator: "AA" takes 6 bytes, the buffer gets 4
  // characters and is cut back to 2 here.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

void WriteText(HKEY key, const std::wstring& name, const std::wstring& text) {
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Records the call and answers it: the HRESULT and the XML output of the key's next answer.
HRESULT Answer(const std::wstring& key, const std::wstring& record, std::wstring* xml) {
  HKEY script = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kFakeHalKey, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &script,
                      nullptr) != ERROR_SUCCESS)
    return E_UNEXPECTED;
  // Recorded before any waiting, so a test that sees the call in the record knows that the write
  // has begun.
  WriteText(script, L"Calls", ReadText(script, L"Calls") + record + L"\n");
  DWORD used = 0, size = sizeof(used);
  const std::wstring countName = L"Count " + key;
  // On the first call the counter does not exist; the query fails and "used" keeps its 0.
  RegQueryValueExW(script, countName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&used), &size);
  std::wstring answers = ReadText(script, key);
  DWORD next = used + 1;
  RegSetValueExW(script, countName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), sizeof(next));
  RegCloseKey(script);
  if (answers.empty()) return S_OK;

  // The answer in turn, or the last one.
  std::wstring answer;
  size_t start = 0;
  // With the answers "AA" and "0", used = 0 gives "AA", and 1 or more gives "0", because the
  // search stops at the last line. A line break at the very end would add an empty last answer,
  // which parses as S_OK.
  for (DWORD i = 0;; ++i) {
    size_t end = answers.find(L'\n', start);
    answer = answers.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (i == used || end == std::wstring::npos) break;
    start = end + 1;
  }
  if (answer.rfind(L"WAIT ", 0) == 0) {
    answer = answer.substr(5);
    // Opens the test's event if it exists and creates it otherwise, so the order in which the two
    // sides arrive does not matter.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kFakeHalRelease);
    if (release) {
      WaitForSingleObject(release, INFINITE);
      CloseHandle(release);
    }
  }
  size_t blank = answer.find(L' ');
  // Parsed as unsigned, because 80004005 exceeds the signed range; the cast then makes it the
  // negative HRESULT.
  HRESULT hr = static_cast<HRESULT>(std::wcstoul(answer.substr(0, blank).c_str(), nullptr, 16));
  // Only the first blank separates, so the XML may contain blanks itself.
  if (xml && blank != std::wstring::npos) *xml = answer.substr(blank + 1);
  return hr;
}

// The input as one record line: line breaks and tabs written as \r, \n and \t.
std::wstring OneLine(BSTR text) {
  // A null input is recorded differently from an empty one, which leaves nothing after the code.
  if (!text) return L"(null)";
  std::wstring line;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c == L'\r') line += L"\\r";
    else if (*c == L'\n') line += L"\\n";
    else if (*c == L'\t') line += L"\\t";
    else line += *c;
  }
  return line;
}

class FakeHal final : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IZELHAL>> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IZELHAL*>(this), riid, ppv, {IID_IDispatch, IID_IZELHAL});
  }
  HRESULT raw_LockScanner(LONG, LONG* lpStatus, DWORD dwTimeout) override {
    if (lpStatus) *lpStatus = 0;
    return Answer(L"Lock", L"Lock " + std::to_wstring(dwTimeout), nullptr);
  }
  HRESULT raw_UnlockScanner(LONG* lpStatus) override {
    if (lpStatus) *lpStatus = 0;
    return Answer(L"Unlock", L"Unlock", nullptr);
  }
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    // Refused before Answer(), so such a call is neither recorded nor uses up an answer.
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) return E_FAIL;
    std::wstring xml;
    HRESULT hr = Answer(std::to_wstring(lCC),
                        L"Control " + std::to_wstring(lCC) + L" " + OneLine(strXMLIn), &xml);
    // The caller owns the string and has to free it; without scripted XML the output is left
    // untouched.
    if (!xml.empty()) *pstrXMLOut = SysAllocString(xml.c_str());
    return hr;
  }
  HRESULT raw_Read(BSTR, BSTR, LONG) override { return E_NOTIMPL; }
};

lmn45::outside::InprocClassFactory<FakeHal> g_factory;

}  // namespace

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, kFakeHalClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// S_FALSE keeps COM from unloading the module, so the static factory stays valid while objects or
// pointers remain.
extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
