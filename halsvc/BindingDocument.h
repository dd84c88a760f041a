// The binding document that a client sends with ZELHAL_CC_OPEN: a root element (any name and
// attributes) whose text is the braced class id of the service class it bound to.
#pragma once

#include "platform/base/Bstr.h"
#include "platform/base/Guid.h"

namespace lmn45::halsvc {

// The class id the document names; false when the text is null or empty, does not parse, or
// its root text is no class id.
bool ReadBindingClass(BSTR text, CLSID* clsid);

// S_OK unless the document names a class other than this service instance's (E_INVALIDARG):
// an open without a document, or with one that names no class, proceeds as before.
HRESULT BindingDocumentAllowed(BSTR text);

}  // namespace lmn45::halsvc
