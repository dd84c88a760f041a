/*
 * Each call parses the result text into a store of its own, which is gone on return, and then
 * queries it by absolute path.
 */
#include "halsvc/DriverResult.h"

namespace lmn45::halsvc {

bool ParseDriverDocument(MSXML6StoreSTL& store, const std::wstring& text) {
  return store.ParseXML(text.c_str()) && store.SeekRootNode();
}

DWORD ResultErrorCode(const std::wstring& result) {
  MSXML6StoreSTL store;
  if (!ParseDriverDocument(store, result)) return 1;
  return static_cast<DWORD>(store.GetInt(L"/Result/ErrorCode", 1));
}

}  // namespace lmn45::halsvc
