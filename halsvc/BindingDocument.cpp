/*
 * Guards an open by reading the class id out of the client's binding document and comparing it
 * with the running module's, where anything short of a readable, different id lets the open go on.
 */
#include "halsvc/BindingDocument.h"

#include <cwctype>

#include "common/xml/MSXML6StoreSTL.h"
#include "halsvc/ZELHALServiceModule.h"

namespace lmn45::halsvc {

bool ReadBindingClass(BSTR text, CLSID* clsid) {
  if (!text || SysStringLen(text) == 0) return false;
  MSXML6StoreSTL store;
  if (!store.ParseXML(text) || !store.SeekRootNode()) return false;
  std::wstring value;
  if (!store.GetText(value)) return false;
  // The writers put the id on a line of its own between the tags.
  size_t first = 0, last = value.size();
  while (first < last && std::iswspace(value[first])) ++first;
  while (last > first && std::iswspace(value[last - 1])) --last;
  // CLSIDFromString accepts no surrounding white space, so only the range from first to last
  // reaches it.
  return SUCCEEDED(CLSIDFromString(value.substr(first, last - first).c_str(), clsid));
}

HRESULT BindingDocumentAllowed(BSTR text) {
  CLSID named{};
  if (!ReadBindingClass(text, &named)) return S_OK;
  CZELHALServiceModuleT* module = CZELHALServiceModuleT::Instance();
  if (!module) return S_OK;
  return IsEqualGUID(named, module->Identity().clsid) ? S_OK : E_INVALIDARG;
}

}  // namespace lmn45::halsvc
