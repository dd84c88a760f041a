// Small helpers over libxml2 trees for the tool: parsing wide XML text, finding child elements by
// name and attribute, and writing a tree back as text.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace lmn45::tools::xml {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Parses wide XML text; null when it is not well-formed.
Doc Parse(const std::wstring& text);
// The element's XML text without a declaration.
std::wstring ToText(xmlNode* node);

std::vector<xmlNode*> Children(xmlNode* parent, const char* name = nullptr);
xmlNode* Child(xmlNode* parent, const char* name);
// The element at the path of child names below parent ("Format/Pixels"), or null.
xmlNode* Descend(xmlNode* parent, const std::string& path);
// The first child item of a List whose attribute has the value.
xmlNode* ListItem(xmlNode* list, const char* attribute, const std::string& value);

std::string Attribute(xmlNode* node, const char* name);
bool HasAttribute(xmlNode* node, const char* name);
void SetAttribute(xmlNode* node, const char* name, const std::string& value);
void RemoveAttribute(xmlNode* node, const char* name);
std::string Text(xmlNode* node);
void SetText(xmlNode* node, const std::string& text);
// Replaces the children of an Enum with one current Value.
void SetEnumCurrent(xmlNode* enumeration, const std::string& value);
// The text of an Enum's current Value (or its first Value), empty when none.
std::string EnumCurrent(xmlNode* enumeration);

}  // namespace lmn45::tools::xml
