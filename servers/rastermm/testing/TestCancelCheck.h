// A cancel check as a module-chain host gives one, for tests and the host tool: it answers
// what it was told, counts how often it was asked, and can fail instead.
#pragma once

#include <atomic>

#include "servers/rastermm/RasterMM.h"

namespace lmn45::rastermm::testing {

class CTestCancelCheck final : public lmn45::com::RefCounted<lmn45::com::DispatchVtableOnly<IZELCancelCheck>> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return lmn45::com::AnswerInterface(static_cast<IZELCancelCheck*>(this), riid, ppv,
                                       {IID_IDispatch, IZELCancelCheck::kIid});
  }
  HRESULT raw_Unused7() override { return E_NOTIMPL; }
  HRESULT raw_Unused8() override { return E_NOTIMPL; }
  HRESULT raw_Unused9() override { return E_NOTIMPL; }
  HRESULT raw_Unused10() override { return E_NOTIMPL; }
  HRESULT raw_Unused11() override { return E_NOTIMPL; }
  HRESULT raw_Unused12() override { return E_NOTIMPL; }
  HRESULT raw_CheckCancel(VARIANT_BOOL* cancel) override {
    ++m_asked;
    if (!cancel) return E_POINTER;
    *cancel = m_cancel ? VARIANT_TRUE : VARIANT_FALSE;
    return m_result;
  }

  // What the next checks answer: cancel or not, and the HRESULT (a failure leaves the answer
  // unread by a careful caller).
  void Answer(bool cancel, HRESULT result = S_OK) {
    m_cancel = cancel;
    m_result = result;
  }
  int Asked() const { return m_asked; }

 private:
  std::atomic<bool> m_cancel{false};
  std::atomic<HRESULT> m_result{S_OK};
  std::atomic<int> m_asked{0};
};

}  // namespace lmn45::rastermm::testing
