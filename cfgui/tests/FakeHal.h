// A HAL object of the panels' tests, in the test's process: it answers each control code as the
// test scripts it and records every call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"
#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

namespace lmn45::cfgui::testing {

// One recorded call. The tests build it by position, so the order of the fields matters. A lock
// reuses two of them: code holds the process id and inValue the time-out in which the lock was
// asked for.
struct HalCall {
  std::string what;  // "lock", "unlock" or "control"
  LONG code = 0;
  std::wstring xmlIn;
  VARTYPE inType = VT_EMPTY;
  ULONG inValue = 0;
  // Tells a null input string from an empty one, since xmlIn is empty for both.
  bool xmlInNull = true;
};

// The scripted reply to one control code. The text is handed out even when hr is a failure, so a
// caller that looks only at the text is caught out.
struct HalAnswer {
  HRESULT hr = S_OK;
  std::wstring xml;
  bool nullXml = false;
};

class FakeHal final : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IZELHAL>> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IZELHAL*>(this), riid, ppv, {IID_IDispatch, IID_IZELHAL});
  }
  HRESULT raw_LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
    calls.push_back({"lock", lPID, L"", VT_EMPTY, dwTimeout, true});
    if (lpStatus) *lpStatus = 0;
    return lockResult;
  }
  HRESULT raw_UnlockScanner(LONG* lpStatus) override {
    calls.push_back({"unlock"});
    if (lpStatus) *lpStatus = 0;
    return unlockResult;
  }
  HRESULT raw_Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
    // A call refused here is not recorded, so it shows up in neither Controls nor Sequence.
    if (!pstrXMLOut || !pvBufIn || !pvBufOut) return E_FAIL;
    HalCall call{"control", lCC, strXMLIn ? std::wstring(strXMLIn) : std::wstring(), pvBufIn->vt, 0, strXMLIn == nullptr};
    // The union member is read only when the variant holds that type. Otherwise inValue stays 0,
    // and inType tells the two cases apart.
    if (pvBufIn->vt == VT_UI4) call.inValue = pvBufIn->ulVal;
    calls.push_back(call);
    auto it = answers.find(lCC);
    // An unscripted code fails, but its call is already in the record.
    if (it == answers.end()) return E_NOTIMPL;
    if (!it->second.nullXml) *pstrXMLOut = SysAllocString(it->second.xml.c_str());
    return it->second.hr;
  }
  HRESULT raw_Read(BSTR, BSTR, LONG) override { return E_NOTIMPL; }

  // The calls of one kind and code (code -1: any).
  std::vector<HalCall> Controls(LONG code) const {
    std::vector<HalCall> found;
    for (const HalCall& call : calls)
      if (call.what == "control" && (code == -1 || call.code == code)) found.push_back(call);
    return found;
  }
  std::vector<std::string> Sequence() const {
    std::vector<std::string> sequence;
    for (const HalCall& call : calls)
      sequence.push_back(call.what == "control" ? "control " + std::to_string(call.code) : call.what);
    return sequence;
  }
  // Release returns the count that is left, so the pair reads the count without changing it.
  ULONG References() {
    AddRef();
    return Release();
  }

  std::map<LONG, HalAnswer> answers;
  HRESULT lockResult = S_OK;
  HRESULT unlockResult = S_OK;
  // Grows for the whole life of the object. Tests note its size before an action and look only at
  // what follows.
  std::vector<HalCall> calls;
};

// An automation object that is no HAL.
class NotAHal final : public lmn45::com::RefCounted<IDispatch> {
 public:
  // Offers IDispatch but not IZELHAL, so a query for the HAL interface is refused.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IDispatch*>(this), riid, ppv, {IID_IDispatch});
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

}  // namespace lmn45::cfgui::testing
