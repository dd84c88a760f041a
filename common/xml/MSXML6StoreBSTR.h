// The store over CComBSTR, for the driver.
#pragma once

#include "common/xml/MSXML6StoreBase.h"
#include "common/xml/MSXML6StoreTmpl.h"
#include "platform/base/Bstr.h"

// Joins the typed operations over CComBSTR with the cursor operations. Both halves sit on one
// virtual MSXML6Root, so a seek made through one moves the cursor that the other reads.
class MSXML6StoreBSTR : public MSXML6StoreTmpl<CComBSTR, wchar_t>, public MSXML6StoreBase {
 public:
  MSXML6StoreBSTR();
  ~MSXML6StoreBSTR() override;

  void IntToText(wchar_t*& text, int value) override;
  void FromBSTR(CComBSTR& out, BSTR text) override;
  void StringToBSTR(BSTR& out, const CComBSTR& text) override;
  void TextToBSTR(BSTR& out, const wchar_t* text) override;
  void FreeText(wchar_t*& text) override;
  const wchar_t* TextOf(const CComBSTR& text, bool* mustFree) override;
};
