/*
 * Converts between std::wstring, BSTR and wchar_t text for the typed store operations, with new[]
 * and delete[] behind IntToText and FreeText.
 */
#include "common/xml/MSXML6StoreSTL.h"

#include "common/utils/WinUtils.h"

MSXML6StoreSTL::MSXML6StoreSTL() : CLogClient(LOGNAME_MSXML6_STORE_STL) {}

MSXML6StoreSTL::~MSXML6StoreSTL() = default;

void MSXML6StoreSTL::IntToText(wchar_t*& text, int value) {
  if (text == nullptr) text = new wchar_t[32]();
  FormatCLocale(text, 32, L"%d", value);
}

// SysStringLen is 0 for null, which matches the empty literal; otherwise the stored length is used
// and embedded null characters survive.
void MSXML6StoreSTL::FromBSTR(std::wstring& out, BSTR text) {
  out.assign(text ? text : L"", SysStringLen(text));
}

void MSXML6StoreSTL::StringToBSTR(BSTR& out, const std::wstring& text) {
  out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void MSXML6StoreSTL::TextToBSTR(BSTR& out, const wchar_t* text) { out = SysAllocString(text ? text : L""); }

void MSXML6StoreSTL::FreeText(wchar_t*& text) {
  delete[] text;
  text = nullptr;
}

const wchar_t* MSXML6StoreSTL::TextOf(const std::wstring& text, bool* mustFree) {
  if (mustFree) *mustFree = false;
  return text.c_str();
}
