// XPath 1.0 selection from a context node (any node type). The result is the node-set in
// document order; an expression that does not give a node-set (a number, a string, a
// boolean), does not compile, or uses an unknown prefix or function is refused (E_FAIL).
// Namespace nodes are left out of a selection.
#pragma once

#include "common/xml/XmlNode.h"
#include "platform/base/WinError.h"

namespace lmn45::xml {

HRESULT SelectNodes(const XmlNodeRef& context, const wchar_t* expression, XmlNodeList& selection);
// The first node of the selection: S_OK, S_FALSE when it is empty, E_FAIL when refused.
HRESULT SelectSingleNode(const XmlNodeRef& context, const wchar_t* expression, XmlNodeRef& node);

}  // namespace lmn45::xml
