/*
 * Writes nodes as XML markup, building UTF-8 in one string that is passed down through the
 * recursion. AppendNode chooses the form by node type and calls itself for children through
 * AppendChildren. NodeXml converts the result to wide text, while DocumentFileBytes returns bytes
 * for a file, in UTF-16 when the document's declaration names it.
 */
#include "common/xml/XmlSerialize.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlText.h"
#include "platform/base/Utf.h"

namespace lmn45::xml {

namespace {

void AppendName(std::string& out, const xmlChar* name, xmlNsPtr ns) {
  if (ns != nullptr && ns->prefix != nullptr) {
    out += reinterpret_cast<const char*>(ns->prefix);
    out += ':';
  }
  if (name != nullptr) out += reinterpret_cast<const char*>(name);
}

// Escapes what a parser would otherwise read back differently: it turns a bare carriage return
// into a line feed, and line feeds and tabs in attribute values into spaces. Quotes matter only
// inside the quoted value, so a"b<c becomes a&quot;b&lt;c in an attribute and a"b&lt;c in text.
// Bytes of multibyte UTF-8 characters never equal these ASCII codes and pass through unchanged.
void AppendEscaped(std::string& out, const xmlChar* text, bool attribute) {
  if (text == nullptr) return;
  for (const xmlChar* p = text; *p != 0; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += static_cast<char>(*p);
    }
  }
}

void AppendAttribute(std::string& out, xmlAttrPtr attribute) {
  AppendName(out, attribute->name, attribute->ns);
  out += "=\"";
  // Collects the value from all child nodes of the attribute into a copy that must be freed here.
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
  AppendEscaped(out, value, true);
  xmlFree(value);
  out += '"';
}

void AppendDtd(std::string& out, xmlNodePtr dtd) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return;
  if (xmlNodeDump(buffer, dtd->doc, dtd, 0, 0) >= 0) {
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
}

void AppendNode(std::string& out, xmlNodePtr node);

void AppendChildren(std::string& out, xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next) AppendNode(out, child);
}

void AppendNode(std::string& out, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      out += '<';
      AppendName(out, node->name, node->ns);
      // Declarations are stored apart from attributes in libxml2, so they need their own loop. A
      // null href is written as an empty value.
      for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
        out += ns->prefix ? " xmlns:" : " xmlns";
        if (ns->prefix != nullptr) out += reinterpret_cast<const char*>(ns->prefix);
        out += "=\"";
        AppendEscaped(out, ns->href, true);
        out += '"';
      }
      for (xmlAttrPtr attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        out += ' ';
        AppendAttribute(out, attribute);
      }
      // Decided by the child list, not by the text: an element holding an empty text node is
      // written as <a></a>.
      if (node->children == nullptr) {
        out += "/>";
        break;
      }
      out += '>';
      AppendChildren(out, node);
      out += "</";
      AppendName(out, node->name, node->ns);
      out += '>';
      break;
    case XML_ATTRIBUTE_NODE:
      AppendAttribute(out, reinterpret_cast<xmlAttrPtr>(node));
      break;
    case XML_TEXT_NODE:
      AppendEscaped(out, node->content, false);
      break;
    case XML_CDATA_SECTION_NODE:
      out += "<![CDATA[";
      if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
      out += "]]>";
      break;
    case XML_COMMENT_NODE:
      out += "<!--";
      if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
      out += "-->";
      break;
    case XML_PI_NODE:
      out += "<?";
      out += reinterpret_cast<const char*>(node->name);
      // The space is written only before content, so a bare target gives <?name?>.
      if (node->content != nullptr && *node->content != 0) {
        out += ' ';
        out += reinterpret_cast<const char*>(node->content);
      }
      out += "?>";
      break;
    case XML_DTD_NODE:
      AppendDtd(out, node);
      break;
    case XML_ENTITY_REF_NODE:
      out += '&';
      out += reinterpret_cast<const char*>(node->name);
      out += ';';
      break;
    case XML_DOCUMENT_NODE:
      // The XML declaration needs no case of its own, since it is the first child, a processing
      // instruction. Each top-level node ends its line with CR LF, the last one too.
      for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        AppendNode(out, child);
        out += "\r\n";
      }
      break;
    default:
      break;
  }
}

std::string NodeXmlUtf8(xmlNodePtr node) {
  std::string out;
  AppendNode(out, node);
  return out;
}

// Whether the document's XML declaration names UTF-16.
bool DeclaresUtf16(xmlDocPtr doc) {
  xmlNodePtr first = doc->children;
  if (first == nullptr || first->type != XML_PI_NODE || !xmlStrEqual(first->name, BAD_CAST "xml") ||
      first->content == nullptr) {
    return false;
  }
  std::string content(reinterpret_cast<const char*>(first->content));
  // Upper case makes "utf-16" match as well. The lambda takes unsigned char because toupper is
  // undefined for negative values, which bytes above 127 can be as plain char.
  std::transform(content.begin(), content.end(), content.begin(), [](unsigned char c) { return std::toupper(c); });
  return content.find("UTF-16") != std::string::npos;
}

}  // namespace

std::wstring NodeXml(const XmlNodeRef& node) {
  if (!node) return {};
  return platform::FromUtf8(NodeXmlUtf8(node.Get()));
}

std::string DocumentFileBytes(const XmlDocumentRef& document) {
  xmlDocPtr doc = document->Doc();
  std::string text = NodeXmlUtf8(reinterpret_cast<xmlNodePtr>(doc));
  if (!DeclaresUtf16(doc)) return text;
  // The UTF-8 result goes through wide text to little-endian bytes, and the mark FF FE in front
  // tells a reader the byte order. A text beginning with "<" thus starts FF FE 3C 00.
  const std::vector<uint8_t> utf16 = platform::ToUtf16LE(platform::FromUtf8(text));
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(utf16.data()), utf16.size());
  return bytes;
}

}  // namespace lmn45::xml
