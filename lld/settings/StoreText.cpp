/*
 * Reads numbers by the "C" locale's rules and describes a store's current node as an XPath, built
 * by climbing to the document node.
 */
#include "lld/settings/StoreText.h"

#include <locale.h>
#include <wchar.h>

namespace {
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}
}  // namespace

double TextToDouble(const std::wstring& text, double fallback) {
  const wchar_t* begin = text.c_str();
  wchar_t* end = nullptr;
  const double value = wcstod_l(begin, &end, CLocale());
  // Without a leading number nothing is consumed and the fallback applies; "1.5x" gives 1.5.
  return end == begin ? fallback : value;
}

bool NodeXPathOf(MSXML6StoreSTL& store, std::wstring& path, bool refuseQuotes, std::wstring* refusedAttribute,
                 std::wstring* refusedValue) {
  CSavedContext keep(store);
  std::wstring result;
  for (;;) {
    std::wstring name;
    if (!store.GetCurrentNodeName(name)) return false;
    if (name == L"#document") break;
    std::wstring level = L"/" + name;
    for (const wchar_t* attribute : {L"ID", L"DependsOnValue"}) {
      std::wstring value;
      if (!ReadAttribute(store, attribute, value)) continue;
      // The value goes between double quotes below, where a quote inside it would end the
      // predicate early.
      if (refuseQuotes && value.find(L'"') != std::wstring::npos) {
        if (refusedAttribute != nullptr) *refusedAttribute = attribute;
        if (refusedValue != nullptr) *refusedValue = value;
        return false;
      }
      // An Item with ID "A" adds /Item[@ID="A"]; siblings without these attributes share one path.
      level += L"[@" + std::wstring(attribute) + L"=\"" + value + L"\"]";
    }
    result = level + result;
    if (!store.SeekParent()) break;
  }
  if (result.empty()) return false;
  path = result;
  return true;
}
