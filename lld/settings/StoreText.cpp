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
  return end == begin ? fallback : value;
}
