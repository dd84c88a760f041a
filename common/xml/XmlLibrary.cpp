/*
 * Prepares libxml2 once per process; XmlDocument::Create calls it before each new document, and
 * call_once makes simultaneous first callers wait.
 */
#include "common/xml/XmlLibrary.h"

#include <libxml/parser.h>

#include <mutex>

namespace lmn45::xml {

namespace {

xmlParserInputPtr RefuseExternalLoad(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*context*/) {
  return nullptr;
}

}  // namespace

void InitXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalLoad);
  });
}

}  // namespace lmn45::xml
