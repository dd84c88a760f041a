// The store over std::wstring.
#pragma once

#include <string>

#include "common/xml/MSXML6StoreBase.h"
#include "common/xml/MSXML6StoreTmpl.h"

// Joins the typed operations over std::wstring with the cursor operations on one shared DOM state.
// Number texts come from new[] here, so they must not be released with SysFreeString.
class MSXML6StoreSTL : public MSXML6StoreTmpl<std::wstring, wchar_t>, public MSXML6StoreBase {
 public:
  MSXML6StoreSTL();
  ~MSXML6StoreSTL() override;

  void IntToText(wchar_t*& text, int value) override;
  void FromBSTR(std::wstring& out, BSTR text) override;
  void StringToBSTR(BSTR& out, const std::wstring& text) override;
  void TextToBSTR(BSTR& out, const wchar_t* text) override;
  void FreeText(wchar_t*& text) override;
  const wchar_t* TextOf(const std::wstring& text, bool* mustFree) override;
};
