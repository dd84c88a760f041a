/*
 * Wraps libxml2 calls so that the callers deal in std::string and plain element pointers. Lookups
 * rest on Children: Child takes its first match, Descend repeats Child along a path, and ListItem
 * filters by attribute. These and the readers accept a null node and answer null or empty, so
 * lookups can be chained and checked once at the end; the writers need a real node.
 */
#include "tools/scan/XmlTree.h"

#include <libxml/parser.h>

#include <cstring>

#include "platform/base/Utf.h"

namespace lmn45::tools::xml {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         (name == nullptr || std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0);
}

}  // namespace

// The text is UTF-8 by now whatever its XML declaration says, so the encoding is given explicitly
// and overrides the declaration. NONET keeps the parser from fetching anything over the network.
Doc Parse(const std::wstring& text) {
  const std::string utf8 = platform::ToUtf8(text);
  return Doc(xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Level 0 and format 0 add no indentation, so the text holds no whitespace that the tree lacks.
std::wstring ToText(xmlNode* node) {
  xmlBuffer* buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  std::wstring text = platform::FromUtf8(std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                                     static_cast<size_t>(xmlBufferLength(buffer))));
  xmlBufferFree(buffer);
  return text;
}

// Direct child elements in document order; text and comments are skipped, and a null name matches
// every element. The vector is a snapshot, so a caller may unlink nodes while going through it.
std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> children;
  if (parent == nullptr) return children;
  for (xmlNode* c = parent->children; c != nullptr; c = c->next) {
    if (IsElement(c, name)) children.push_back(c);
  }
  return children;
}

xmlNode* Child(xmlNode* parent, const char* name) {
  const std::vector<xmlNode*> children = Children(parent, name);
  return children.empty() ? nullptr : children.front();
}

// For "Format/Pixels" the first round takes "Format" and moves at to 7; the second finds no slash,
// takes "Pixels" and stops. Only the first child of each name is followed, without backtracking.
xmlNode* Descend(xmlNode* parent, const std::string& path) {
  xmlNode* node = parent;
  size_t at = 0;
  while (node != nullptr && at <= path.size()) {
    const size_t slash = path.find('/', at);
    const std::string name = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    node = Child(node, name.c_str());
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return node;
}

xmlNode* ListItem(xmlNode* list, const char* attribute, const std::string& value) {
  for (xmlNode* item : Children(list, "Item")) {
    // Attribute gives an empty string for a missing attribute too, so HasAttribute keeps a search
    // for an empty value from matching such an item.
    if (HasAttribute(item, attribute) && Attribute(item, attribute) == value) return item;
  }
  return nullptr;
}

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = node != nullptr ? xmlGetProp(node, X(name)) : nullptr;
  if (value == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(value));
  // xmlGetProp returns a copy that the caller must free; Text has the same duty with
  // xmlNodeGetContent.
  xmlFree(value);
  return text;
}

bool HasAttribute(xmlNode* node, const char* name) { return node != nullptr && xmlHasProp(node, X(name)) != nullptr; }

void SetAttribute(xmlNode* node, const char* name, const std::string& value) {
  xmlSetProp(node, X(name), X(value.c_str()));
}

void RemoveAttribute(xmlNode* node, const char* name) {
  if (xmlAttr* attribute = xmlHasProp(node, X(name))) xmlRemoveProp(attribute);
}

std::string Text(xmlNode* node) {
  xmlChar* content = node != nullptr ? xmlNodeGetContent(node) : nullptr;
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

void SetText(xmlNode* node, const std::string& text) {
  // xmlNodeSetContent reads its input as XML content with entity references, so a raw "&" has to
  // be escaped first.
  xmlChar* escaped = xmlEncodeSpecialChars(node->doc, X(text.c_str()));
  xmlNodeSetContent(node, escaped);
  xmlFree(escaped);
}

void SetEnumCurrent(xmlNode* enumeration, const std::string& value) {
  for (xmlNode* c = enumeration->children; c != nullptr;) {
    // The next sibling is read before the node is freed.
    xmlNode* next = c->next;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
    c = next;
  }
  // Created empty, then filled through SetText so that the value is escaped.
  xmlNode* v = xmlNewChild(enumeration, nullptr, X("Value"), nullptr);
  SetText(v, value);
  SetAttribute(v, "IsCurrent", "true");
}

std::string EnumCurrent(xmlNode* enumeration) {
  const std::vector<xmlNode*> values = Children(enumeration, "Value");
  for (xmlNode* v : values) {
    if (Attribute(v, "IsCurrent") == "true") return Text(v);
  }
  return values.empty() ? std::string() : Text(values.front());
}

}  // namespace lmn45::tools::xml
