/*
 * Names the log client and manages the references to a parsed document: both node cursors move
 * together, and destruction releases everything.
 */
#include "common/xml/MSXML6Root.h"

#include "common/xml/XmlSchema.h"

MSXML6Root::MSXML6Root() : CLogClient(LOGNAME_MSXML6_ROOT) {}

MSXML6Root::~MSXML6Root() { ReleaseDomState(); }

void MSXML6Root::SetCursor(const lmn45::xml::XmlNodeRef& node) {
  m_pContextNode = node;
  m_pCurrentNode = node;
}

// The nodes and the selection are let go before the document, and the schema cache last.
void MSXML6Root::ReleaseDomState() {
  m_pContextNode.Reset();
  m_pCurrentNode.Reset();
  m_pSelection.Reset();
  m_pDocument.reset();
  m_pSchemaCache.reset();
}
