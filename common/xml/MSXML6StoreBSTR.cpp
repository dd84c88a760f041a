/*
 * Converts between CComBSTR, BSTR and wchar_t text for the typed store operations. A text made by
 * IntToText comes from the BSTR allocator, so it has to go back through FreeText.
 */
#include "common/xml/MSXML6StoreBSTR.h"

#include "common/utils/WinUtils.h"

MSXML6StoreBSTR::MSXML6StoreBSTR() : CLogClient(LOGNAME_MSXML6_STORE_BSTR) {}

MSXML6StoreBSTR::~MSXML6StoreBSTR() = default;

// The stored BSTR length stays 32 whatever is formatted, so the result is read up to its
// terminator: -7 fills just two characters.
void MSXML6StoreBSTR::IntToText(wchar_t*& text, int value) {
  if (text == nullptr) text = SysAllocStringLen(nullptr, 32);
  if (text != nullptr) FormatCLocale(text, 32, L"%d", value);
}

// Copying by SysStringLen carries embedded null characters over; a null BSTR leaves out null.
void MSXML6StoreBSTR::FromBSTR(CComBSTR& out, BSTR text) {
  CComBSTR copy;
  copy.Attach(text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr);
  out = std::move(copy);
}

void MSXML6StoreBSTR::StringToBSTR(BSTR& out, const CComBSTR& text) { out = text.Copy(); }

void MSXML6StoreBSTR::TextToBSTR(BSTR& out, const wchar_t* text) { out = SysAllocString(text ? text : L""); }

void MSXML6StoreBSTR::FreeText(wchar_t*& text) {
  SysFreeString(text);
  text = nullptr;
}

const wchar_t* MSXML6StoreBSTR::TextOf(const CComBSTR& text, bool* mustFree) {
  if (mustFree) *mustFree = false;
  return text.m_str ? text.m_str : L"";
}
