/*
 * Parses text or file bytes with libxml2 and hands the finished tree to an XmlDocument. Both entry
 * points meet in Load, which installs the handlers, picks options by source and parses. The
 * handlers reach a shared ParseState through the parser context and keep the first error. After a
 * clean parse the tree loses its blank text, has its namespace names decoded and gains a node for
 * the XML declaration, and only then is it adopted.
 */
#include "common/xml/XmlParse.h"

#include <libxml/parser.h>

#include <climits>
#include <string_view>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlLibrary.h"
#include "common/xml/XmlText.h"
#include "platform/base/Utf.h"

namespace lmn45::xml {

namespace {

constexpr wchar_t kDtdProhibited[] = L"DTD is prohibited.";

struct ParseState {
  XmlParseError* error;
  bool failed = false;
  bool namespaceNameComplaint = false;  // the parser then clears nsWellFormed
};

ParseState* StateOf(void* userData) {
  // libxml2 passes a handler the context's userData, which by default is the context itself; Load
  // has put the state in _private.
  return static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private);
}

void Fail(ParseState* state, int line, std::wstring reason) {
  // Later errors are often consequences of the first, so they leave its line and reason alone.
  if (!state->failed) {
    state->error->line = line;
    state->error->reason = std::move(reason);
  }
  state->failed = true;
}

// A namespace name that is not a URI: the parser calls it an error, but a namespace name is
// any string, so the document stands (the declaration keeps the name as written).
bool IsNamespaceNameComplaint(const xmlError* error) {
  return error->domain == XML_FROM_NAMESPACE && error->code == XML_WAR_NS_URI;
}

// Every error (namespace errors included) fails the parse; warnings do not.
void RecordError(void* userData, xmlErrorPtr error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  if (IsNamespaceNameComplaint(error)) {
    StateOf(userData)->namespaceNameComplaint = true;
    return;
  }
  std::wstring reason = error->message ? platform::FromUtf8(error->message) : std::wstring();
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r')) reason.pop_back();
  Fail(StateOf(userData), error->line, std::move(reason));
}

void ProhibitDtd(void* userData, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* context = static_cast<xmlParserCtxtPtr>(userData);
  // The failure is recorded before the parser is stopped, so that this reason stays the first one.
  Fail(StateOf(userData), context->input ? context->input->line : 0, kDtdProhibited);
  xmlStopParser(context);
}

void DropBlankText(xmlNodePtr parent) {
  // The setting is asked for at each level because a nested element may override it. A preserving
  // parent therefore keeps its own blanks but its child elements are still visited.
  const bool preserve = xmlNodeGetSpacePreserve(parent) == 1;
  for (xmlNodePtr node = parent->children; node != nullptr;) {
    xmlNodePtr next = node->next;
    if (node->type == XML_TEXT_NODE && !preserve && IsBlankUtf8(node->content)) {
      xmlUnlinkNode(node);
      xmlFreeNode(node);
    } else if (node->type == XML_ELEMENT_NODE) {
      DropBlankText(node);
    }
    node = next;
  }
}

// The parser keeps each "&" of a namespace declaration's value as the character reference
// "&#38;" (its way of keeping an attribute value's entities apart), and no "&" otherwise; the
// declaration then keeps the namespace name as the document means it, so that it matches,
// reads and serialises as written.
void DecodeNamespaceNames(xmlNodePtr element) {
  static constexpr std::string_view kReference = "&#38;";
  for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) {
    if (ns->href == nullptr) continue;
    std::string href(reinterpret_cast<const char*>(ns->href));
    if (href.find(kReference) == std::string::npos) continue;
    std::string decoded;
    for (size_t at = 0; at < href.size();) {
      // One pass from left to right, without rescanning the output: "urn:a&#38;b" matches at 5,
      // adds "&", goes on at 10 and gives "urn:a&b", while "&#38;#38;" gives "&#38;".
      if (href.compare(at, kReference.size(), kReference) == 0) {
        decoded += '&';
        at += kReference.size();
      } else {
        decoded += href[at++];
      }
    }
    // The tree later frees href with xmlFree, so the copy must come from libxml2's allocator. If
    // the copy fails, the old name stays.
    xmlChar* copy = xmlStrdup(BAD_CAST decoded.c_str());
    if (copy == nullptr) continue;
    xmlFree(const_cast<xmlChar*>(ns->href));
    ns->href = copy;
  }
  for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) DecodeNamespaceNames(child);
  }
}

void LinkFirst(xmlDocPtr doc, xmlNodePtr node) {
  node->parent = reinterpret_cast<xmlNodePtr>(doc);
  node->next = doc->children;
  if (doc->children != nullptr) {
    doc->children->prev = node;
  } else {
    doc->last = node;
  }
  doc->children = node;
}

// The pseudo-attributes of the XML declaration at the start of text, or nothing.
bool DeclarationOfText(std::wstring_view text, std::string& content) {
  // The blank after "<?xml" tells a declaration from a target such as xml-stylesheet. In <?xml
  // version="1.0"?> the end is at 19, so 14 characters are taken from 5 and trimmed to
  // version="1.0".
  if (text.size() < 6 || text.substr(0, 5) != L"<?xml" || !IsXmlSpace(text[5])) return false;
  const size_t end = text.find(L"?>");
  if (end == std::wstring_view::npos) return false;
  content = ToXmlChars(Trim(text.substr(5, end - 5)));
  return true;
}

// The pseudo-attributes of a file's XML declaration, as the parser recorded them.
bool DeclarationOfDocument(xmlDocPtr doc, std::string& content) {
  // libxml2 uses 1 for yes, 0 for no, -1 for no declaration and -2 for a declaration without
  // standalone. With -2 and UTF-8 the result is version="1.0" encoding="UTF-8".
  if (doc->standalone == -1) return false;  // no declaration at all
  content = "version=\"";
  content += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
  content += "\"";
  if (doc->encoding != nullptr) {
    content += " encoding=\"";
    content += reinterpret_cast<const char*>(doc->encoding);
    content += "\"";
  }
  if (doc->standalone == 0 || doc->standalone == 1) {
    content += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
  }
  return true;
}

enum class Source { Text, File };

HRESULT Load(const XmlDocumentRef& document, const char* data, size_t size, const char* encoding,
             Source source, std::wstring_view text, XmlParseError& error) {
  InitXmlLibrary();
  error = XmlParseError();
  // xmlCtxtReadMemory takes the size as an int.
  if (size > static_cast<size_t>(INT_MAX)) {
    error.reason = L"The document is too large.";
    return S_FALSE;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) return E_OUTOFMEMORY;
  ParseState state{&error};
  context->_private = &state;
  context->sax->serror = RecordError;
  int options = XML_PARSE_NONET | XML_PARSE_NOWARNING;
  if (source == Source::Text) {
    context->sax->internalSubset = ProhibitDtd;
    // The text has already been converted to UTF-8, so an encoding it declares must not switch the
    // decoder.
    options |= XML_PARSE_IGNORE_ENC;
  } else {
    options |= XML_PARSE_NOENT;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(context, data, static_cast<int>(size), nullptr, encoding, options);
  // A complaint about a namespace name also clears nsWellFormed, so the flag is disregarded then.
  // Other namespace errors still fail the parse, because RecordError has set state.failed for
  // them.
  const bool wellFormed =
      context->wellFormed != 0 && (context->nsWellFormed != 0 || state.namespaceNameComplaint);
  // Read now, because the context and its input are gone after the next call.
  const int line = context->input ? context->input->line : 0;
  xmlFreeParserCtxt(context);
  if (doc == nullptr || state.failed || !wellFormed) {
    if (doc != nullptr) xmlFreeDoc(doc);
    if (!state.failed) Fail(&state, line, L"The document could not be parsed.");
    return S_FALSE;
  }
  if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
    DropBlankText(root);
    DecodeNamespaceNames(root);
  }
  std::string declaration;
  const bool hasDeclaration =
      source == Source::Text ? DeclarationOfText(text, declaration) : DeclarationOfDocument(doc, declaration);
  if (hasDeclaration) {
    xmlNodePtr pi = xmlNewDocPI(doc, BAD_CAST "xml", BAD_CAST declaration.c_str());
    if (pi == nullptr) {
      xmlFreeDoc(doc);
      return E_OUTOFMEMORY;
    }
    LinkFirst(doc, pi);
  }
  // Ownership passes to the document here. Every failure returns earlier, which leaves the
  // previous content in place.
  document->Adopt(doc);
  return S_OK;
}

}  // namespace

HRESULT LoadXmlText(const XmlDocumentRef& document, const wchar_t* text, XmlParseError& error) {
  std::wstring_view view = text ? std::wstring_view(text) : std::wstring_view();
  // A byte order mark would hide the declaration from DeclarationOfText, which looks at the very
  // start.
  if (!view.empty() && view.front() == 0xFEFF) view.remove_prefix(1);
  const std::string utf8 = ToXmlChars(view);
  return Load(document, utf8.data(), utf8.size(), "UTF-8", Source::Text, view, error);
}

HRESULT LoadXmlBytes(const XmlDocumentRef& document, const void* data, size_t size, XmlParseError& error) {
  return Load(document, static_cast<const char*>(data), size, nullptr, Source::File, {}, error);
}

}  // namespace lmn45::xml
