#include "halsvc/ScannerReadDocument.h"

#include "halsvc/DriverResult.h"
#include "halsvc/MetaBlock.h"
#include "common/xml/XmlText.h"

namespace lmn45::halsvc {

namespace {

bool IsNameStart(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }
bool IsNameCharacter(wchar_t c) { return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.'; }
// Characters that a text keeps as they are when the store parses and writes it again.
bool IsPlainTextCharacter(wchar_t c) {
  return (c >= 0x20 && c <= 0x7E && c != L'<' && c != L'>' && c != L'&') || c == L'\t' || c == L'\n';
}

// Reads the fixed form from the start of a text; every step is false when the text does not go on
// as it expects.
class FixedFormCursor {
 public:
  explicit FixedFormCursor(std::wstring_view text) : m_text(text) {}

  bool AtEnd() const { return m_at == m_text.size(); }
  // A start tag or an empty element follows (not an end tag).
  bool AtStartTag() const {
    return m_at + 1 < m_text.size() && m_text[m_at] == L'<' && m_text[m_at + 1] != L'/';
  }
  bool AtEndTag() const { return m_at + 1 < m_text.size() && m_text[m_at] == L'<' && m_text[m_at + 1] == L'/'; }

  // "<Name>" or "<Name/>" (*empty).
  bool StartTag(std::wstring_view* name, bool* empty) {
    if (!AtStartTag()) return false;
    ++m_at;
    if (!Name(name)) return false;
    if (m_at < m_text.size() && m_text[m_at] == L'>') {
      ++m_at;
      *empty = false;
      return true;
    }
    if (m_at + 1 < m_text.size() && m_text[m_at] == L'/' && m_text[m_at + 1] == L'>') {
      m_at += 2;
      *empty = true;
      return true;
    }
    return false;
  }

  // "</Name>" of the name given.
  bool EndTag(std::wstring_view name) {
    if (!AtEndTag()) return false;
    m_at += 2;
    if (m_text.substr(m_at, name.size()) != name) return false;
    m_at += name.size();
    if (m_at >= m_text.size() || m_text[m_at] != L'>') return false;
    ++m_at;
    return true;
  }

  // A text up to the next tag: not empty, no blank at either end, plain characters only.
  bool Text(std::wstring_view* text) {
    const size_t start = m_at;
    while (m_at < m_text.size() && m_text[m_at] != L'<') {
      if (!IsPlainTextCharacter(m_text[m_at])) return false;
      ++m_at;
    }
    if (m_at == start || m_at == m_text.size() || xml::IsXmlSpace(m_text[start]) ||
        xml::IsXmlSpace(m_text[m_at - 1]))
      return false;
    *text = m_text.substr(start, m_at - start);
    return true;
  }

 private:
  // A name of letters, digits, "_", "-" and "."; none that starts with "xml" in any case (the
  // names XML keeps for itself, which the store's parser may treat apart).
  bool Name(std::wstring_view* name) {
    const size_t start = m_at;
    if (m_at >= m_text.size() || !IsNameStart(m_text[m_at])) return false;
    while (m_at < m_text.size() && IsNameCharacter(m_text[m_at])) ++m_at;
    *name = m_text.substr(start, m_at - start);
    return !IsReservedName(*name);
  }

  static bool IsReservedName(std::wstring_view name) {
    constexpr std::wstring_view kReserved = L"xml";
    if (name.size() < kReserved.size()) return false;
    for (size_t i = 0; i < kReserved.size(); ++i) {
      if ((name[i] | 0x20) != kReserved[i]) return false;
    }
    return true;
  }

  std::wstring_view m_text;
  size_t m_at = 0;
};

// The first Address element below the root, and its first ScanMode and Side: what the side
// code reads.
struct FirstAddress {
  bool seen = false;
  bool hasScanMode = false, hasSide = false;
  std::wstring_view scanMode, side;

  ULONGLONG SideCode() const {
    return MetaSideCodeOf(seen, hasScanMode ? &scanMode : nullptr, hasSide ? &side : nullptr);
  }
};

// One element below the root: its texts one level further down go into texts.
bool ReadOuterElement(FixedFormCursor& cursor, BlockTexts& texts, FirstAddress& address) {
  std::wstring_view outer;
  bool empty = false;
  if (!cursor.StartTag(&outer, &empty)) return false;
  const bool firstAddress = !address.seen && outer == L"Address";
  if (firstAddress) address.seen = true;
  if (empty) return true;
  if (!cursor.AtStartTag()) {
    // A text of its own, which no path of the texts names.
    std::wstring_view text;
    return cursor.Text(&text) && cursor.EndTag(outer);
  }
  while (cursor.AtStartTag()) {
    std::wstring_view inner, text;
    if (!cursor.StartTag(&inner, &empty)) return false;
    if (!empty && !(cursor.Text(&text) && cursor.EndTag(inner))) return false;
    texts.Add(outer, inner, text);
    if (firstAddress && !address.hasScanMode && inner == L"ScanMode") {
      address.hasScanMode = true;
      address.scanMode = text;
    }
    if (firstAddress && !address.hasSide && inner == L"Side") {
      address.hasSide = true;
      address.side = text;
    }
  }
  return cursor.EndTag(outer);
}

// Whether the store's cursor is on a Result element in no namespace (the root element that
// /Result selects); the cursor is back on the store's root node afterwards.
bool CursorOnResult(MSXML6StoreSTL& document, const std::wstring& cursorXml) {
  std::wstring resultXml;
  const bool onResult = document.SetContext(L"/Result") && document.GetContextXML(resultXml) && resultXml == cursorXml;
  document.SeekRootNode();
  return onResult;
}

}  // namespace

bool ReadFixedForm(std::wstring_view document, BlockTexts& texts, FixedFormDocument* read) {
  texts.Clear();
  FixedFormCursor cursor(document);
  bool empty = false;
  // An empty root is written <Name/>; one written with an end tag is not in the fixed form.
  if (!cursor.StartTag(&read->rootName, &empty) || empty || !cursor.AtStartTag()) return false;
  FirstAddress address;
  while (cursor.AtStartTag()) {
    if (!ReadOuterElement(cursor, texts, address)) return false;
  }
  read->sideCode = address.SideCode();
  return cursor.EndTag(read->rootName) && cursor.AtEnd();
}

void OperationDocument::Append(std::wstring_view elementXml, bool isResult, const ULONGLONG* sideCode) {
  m_children.emplace_back(elementXml);
  if (isResult && !m_hasResult) {
    m_hasResult = true;
    if (sideCode) {
      m_hasSideCode = true;
      m_sideCode = *sideCode;
    } else {
      m_firstResult.assign(elementXml);
    }
  }
}

void OperationDocument::Append(MSXML6StoreSTL& document) {
  // The node under the cursor is copied: the root node, which is the root element unless a
  // declaration, comment or processing instruction comes first.
  std::wstring xml;
  if (document.GetContextXML(xml)) Append(xml, CursorOnResult(document, xml));
}

std::wstring OperationDocument::Xml() const {
  std::wstring xml;
  for (std::wstring_view part : XmlParts()) xml.append(part);
  return xml;
}

std::vector<std::wstring_view> OperationDocument::XmlParts() const {
  if (m_children.empty()) return {L"<Operation/>"};
  std::vector<std::wstring_view> parts;
  parts.reserve(m_children.size() + 2);
  parts.push_back(L"<Operation>");
  parts.insert(parts.end(), m_children.begin(), m_children.end());
  parts.push_back(L"</Operation>");
  return parts;
}

ULONGLONG OperationDocument::SideCode() const {
  if (!m_hasResult) return kMetaSideOther;
  if (m_hasSideCode) return m_sideCode;
  // Only the first Result counts: the side code of the Operation document that holds it alone.
  MSXML6StoreSTL first;
  if (!ParseDriverDocument(first, L"<Operation>" + m_firstResult + L"</Operation>")) return kMetaSideOther;
  return MetaSideCode(first);
}

bool TakeBlockDocument(const std::wstring& document, MSXML6StoreSTL& store, BlockTexts& texts,
                       OperationDocument& operation) {
  FixedFormDocument read;
  if (ReadFixedForm(document, texts, &read)) {
    operation.Append(document, read.rootName == L"Result", &read.sideCode);
    return true;
  }
  if (!ParseDriverDocument(store, document)) return false;
  operation.Append(store);
  texts.Collect(store);
  return true;
}

}  // namespace lmn45::halsvc
