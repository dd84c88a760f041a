/*
 * Collects values for the elements of a metadata template and joins them with the template's fixed
 * text into one XML string. Load must succeed before Text, which reads the template without a
 * check. The setters and Remove only take notes; Text compares them with what the template
 * contains, and builds the string when nothing required is missing. The output pointer is written
 * as the last step, so a failure leaves it alone.
 */
#include "lld/driver/metadata/MetaDataDocument.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>

#include "lld/driver/PerThread.h"
#include "lld/driver/metadata/MetaDataFailure.h"

namespace lmn45::lld::metadata {

namespace {

// The elements in the order of their paths: the order in which missing elements are reported.
const std::array<MetaElement, kMetaElements>& ByPath() {
  // Sorted once, on first use. The fixed order makes the log independent of the order in which the
  // setters were called.
  static const std::array<MetaElement, kMetaElements> order = [] {
    std::array<MetaElement, kMetaElements> elements;
    for (size_t i = 0; i < kMetaElements; ++i) elements[i] = MetaElement(i);
    std::sort(elements.begin(), elements.end(), [](MetaElement a, MetaElement b) {
      return std::wcscmp(MetaElementPath(a), MetaElementPath(b)) < 0;
    });
    return elements;
  }();
  return order;
}

void AppendNumber(std::wstring& out, DWORD value) {
  // Ten digits hold the largest DWORD, 4294967295. They are produced last digit first and appended
  // backwards; the do loop makes 0 come out as one digit.
  wchar_t digits[10];
  size_t count = 0;
  do {
    digits[count++] = wchar_t(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) out += digits[--count];
}

// Text content as the store writes it.
void AppendEscaped(std::wstring& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      // A bare carriage return would be turned into a line feed by an XML parser.
      case L'\r': out += L"&#13;"; break;
      default: out += c;
    }
  }
}

}  // namespace

bool MetaDataDocument::Fail(const wchar_t* step, const std::wstring& argument) {
  return MetaDataFailure(m_log, step, argument);
}

bool MetaDataDocument::Load(const MetaDataJob& job) {
  if (job.metaTemplate == nullptr) return Fail(L"GetXMLfromResources() failed");
  if (!job.metaTemplate->Parsed()) return Fail(L"ParseXML(strMetaData) failed");
  // Only the pointer is kept, so the template must live until Text has run.
  m_template = job.metaTemplate;
  return true;
}

void MetaDataDocument::SetText(MetaElement element, std::wstring_view value) {
  Value& v = m_values[size_t(element)];
  v = Value{true, false, true, 0, value, nullptr};
}

// With required false, a missing element is logged but does not stop the document.
void MetaDataDocument::SetNumber(MetaElement element, DWORD value, const wchar_t* failureName, bool required) {
  Value& v = m_values[size_t(element)];
  v = Value{true, true, required, value, {}, failureName};
}

void MetaDataDocument::Remove(MetaElement element) {
  if (m_removedCount < std::size(m_removed)) m_removed[m_removedCount++] = element;
}

bool MetaDataDocument::Text(BSTR* out) {
  const MetaDataTemplate& t = *m_template;
  for (const MetaElement element : ByPath()) {
    const Value& v = m_values[size_t(element)];
    if (!v.set || t.Present(element)) continue;
    if (v.number) {
      Fail(L"SetInt(%s) failed", v.failureName != nullptr ? v.failureName : MetaElementName(element));
    } else {
      Fail(L"SetString(%s) failed", MetaElementName(element));
    }
    if (v.required) return false;
  }
  // -1 matches no slot index, so unused places remove nothing.
  int removed[2] = {-1, -1};
  for (size_t i = 0; i < m_removedCount; ++i) {
    if (!t.Present(m_removed[i])) return Fail(L"RemoveNode(%s) failed", MetaElementName(m_removed[i]));
    removed[i] = t.FirstSlot(m_removed[i]);
  }
  if (m_blank && !t.CanAddBlank()) return Fail(L"CreateNode(%s) failed", L"PageWasBlank");

  // One buffer per thread, reused from block to block.
  std::wstring& text = PerThread<std::wstring, struct DocumentTextOfThread>();
  text.clear();
  const std::vector<MetaDataTemplate::Slot>& slots = t.Slots();
  text.reserve(t.FixedLength() + t.LastWithBlank().size() + 64 * slots.size());
  // Fixed text i stands before slot i, and one more piece closes the document: two slots need
  // Fixed(0), Fixed(1) and Fixed(2). A removed slot still gets the fixed text before it.
  for (size_t i = 0; i < slots.size(); ++i) {
    text += t.Fixed(i);
    if (int(i) == removed[0] || int(i) == removed[1]) continue;
    const MetaDataTemplate::Slot& slot = slots[i];
    const Value& v = m_values[size_t(slot.element)];
    if (!v.set) {
      // Not set means the template's content stays, whereas an empty text gets the slot's form for
      // empty elements.
      text += slot.original;
    } else if (!v.number && v.text.empty()) {
      text += slot.empty;
    } else {
      text += slot.open;
      if (v.number) {
        AppendNumber(text, v.n);
      } else {
        AppendEscaped(text, v.text);
      }
      text += slot.close;
    }
  }
  text += m_blank ? t.LastWithBlank() : t.Fixed(slots.size());
  // The caller owns the string and releases it with SysFreeString.
  BSTR result = SysAllocStringLen(text.data(), UINT(text.size()));
  if (result == nullptr) return Fail(L"SysAllocString() failed");
  *out = result;
  return true;
}

}  // namespace lmn45::lld::metadata
