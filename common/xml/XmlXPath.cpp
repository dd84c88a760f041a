#include "common/xml/XmlXPath.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <mutex>
#include <vector>

#include "common/xml/XmlDocument.h"
#include "common/xml/XmlText.h"

namespace lmn45::xml {

namespace {

void IgnoreXPathError(void*, xmlErrorPtr) {}
void IgnoreGenericError(void*, const char*, ...) {}

// Some evaluation errors (an unknown function) bypass the context's handler and go to the
// thread's generic error function: silence it for the evaluation.
class QuietGenericErrors {
 public:
  QuietGenericErrors() : m_pOld(xmlGenericError), m_pOldContext(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  }
  ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_pOldContext, m_pOld); }
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc m_pOld;
  void* m_pOldContext;
};

struct ObjectDeleter {
  void operator()(xmlXPathObjectPtr object) const { xmlXPathFreeObject(object); }
};

// Sets up a document's kept context for one evaluation from a context node, as a new context
// would be: the tree (which an edit may have replaced), the node, and nothing left of an
// earlier evaluation (its position, depth, operation count, or the namespace list of a
// namespace-axis walk that ended early).
void PrepareContext(xmlXPathContextPtr xpath, xmlDocPtr doc, xmlNodePtr node) {
  xpath->doc = doc;
  xpath->node = node;
  xpath->contextSize = -1;
  xpath->proximityPosition = -1;
  xpath->depth = 0;
  xpath->opCount = 0;
  if (xpath->tmpNsList) xmlFree(xpath->tmpNsList);
  xpath->tmpNsList = nullptr;
  xpath->tmpNsNr = 0;
  xpath->error = IgnoreXPathError;
}

HRESULT Evaluate(const XmlNodeRef& context, const wchar_t* expression, std::vector<XmlNodeRef>& nodes) {
  if (!context) return E_POINTER;
  const std::string text = ToXmlChars(expression);
  XmlDocument& document = *context.Document();
  std::lock_guard<std::mutex> guard(document.XPathLock());
  xmlXPathContextPtr xpath = document.XPathContext();
  if (!xpath) return E_OUTOFMEMORY;
  PrepareContext(xpath, document.Doc(), context.Get());
  QuietGenericErrors quiet;
  std::unique_ptr<xmlXPathObject, ObjectDeleter> result(xmlXPathEval(BAD_CAST text.c_str(), xpath));
  if (!result || result->type != XPATH_NODESET) return E_FAIL;
  xmlNodeSetPtr set = result->nodesetval;
  if (set == nullptr) return S_OK;
  xmlXPathNodeSetSort(set);
  nodes.reserve(static_cast<size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    xmlNodePtr node = set->nodeTab[i];
    if (node == nullptr || node->type == XML_NAMESPACE_DECL) continue;
    nodes.emplace_back(context.Document(), node);
  }
  return S_OK;
}

}  // namespace

HRESULT SelectNodes(const XmlNodeRef& context, const wchar_t* expression, XmlNodeList& selection) {
  std::vector<XmlNodeRef> nodes;
  const HRESULT hr = Evaluate(context, expression, nodes);
  if (FAILED(hr)) return hr;
  selection = XmlNodeList(std::move(nodes));
  return S_OK;
}

HRESULT SelectSingleNode(const XmlNodeRef& context, const wchar_t* expression, XmlNodeRef& node) {
  std::vector<XmlNodeRef> nodes;
  const HRESULT hr = Evaluate(context, expression, nodes);
  if (FAILED(hr)) return hr;
  if (nodes.empty()) return S_FALSE;
  node = nodes.front();
  return S_OK;
}

}  // namespace lmn45::xml
