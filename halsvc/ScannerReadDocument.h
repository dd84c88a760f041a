// The driver's block documents as the read takes them, and the read's Operation document.
//
// The driver writes each block's metadata document in one fixed form: a root element that holds
// only elements, each of which holds one text, nothing, or elements that each hold one text or
// nothing; no declaration, attributes, blanks between elements, escaped characters or blanks
// around a text; an element without content written as <Name/>. A document in that form is
// read in one pass, without a parse into a tree, and it is already the text that the store
// writes for its root element, so the Operation document takes it as it stands. Any other
// document goes through the store's parser; either way the texts and the Operation document
// come out the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/xml/MSXML6StoreSTL.h"
#include "halsvc/ScannerRead.h"
#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

// What the fixed-form reader tells of a document beside its texts: its root's name, and the
// Meta block's side code of an Operation document whose first Result it is (MetaSideCode).
struct FixedFormDocument {
  std::wstring_view rootName;
  ULONGLONG sideCode = 0;
};

// Reads a document in the fixed form: the texts of the elements two levels below its root into
// texts (cleared first), the rest into *read. False when the document is not in that form
// (texts and *read then hold anything).
bool ReadFixedForm(std::wstring_view document, BlockTexts& texts, FixedFormDocument* read);

// The read's Operation document: copies of the driver's documents under the root element
// Operation, in reading order, kept as the text the store writes for them.
class OperationDocument {
 public:
  // Appends the text of a document's root element; isResult when that element is a Result in
  // no namespace (one that /Operation/Result selects), with the side code it gives as the
  // first one when that is known.
  void Append(std::wstring_view elementXml, bool isResult, const ULONGLONG* sideCode = nullptr);
  // Appends a copy of the node under the store's cursor (on the root node of its document,
  // where it stays), as the store appends one.
  void Append(MSXML6StoreSTL& document);
  // The document's text as the store writes it.
  std::wstring Xml() const;
  // The same text in parts, in order: the root's tags and each copy as it was appended. A
  // read's text is large; its parts are not copied into one (whose fresh memory every read
  // would fault in again).
  std::vector<std::wstring_view> XmlParts() const;
  // The Meta block's side code of the document (MetaSideCode).
  ULONGLONG SideCode() const;

 private:
  std::vector<std::wstring> m_children;
  std::wstring m_firstResult;  // the first Result, the only one the side code reads
  bool m_hasResult = false;
  bool m_hasSideCode = false;  // the first Result's side code is known: no need to read it
  ULONGLONG m_sideCode = 0;
};

// Takes the driver's metadata document of a block: its texts into texts and a copy into the
// Operation document, the fixed form read directly, any other form parsed with store. False
// when the document does not parse (nothing is appended then).
bool TakeBlockDocument(const std::wstring& document, MSXML6StoreSTL& store, BlockTexts& texts,
                       OperationDocument& operation);

}  // namespace lmn45::halsvc
