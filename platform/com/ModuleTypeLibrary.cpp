/*
 * Registers and unregisters a module's type library, choosing the per-user or the per-machine
 * function by one flag.
 */
#include "platform/com/ModuleTypeLibrary.h"

namespace lmn45::com {

HRESULT RegisterModuleTypeLibrary(const std::wstring& path, bool perUser) {
  ITypeLib* typeLib = nullptr;
  // REGKIND_NONE loads without registering, which leaves the choice of where to register to the
  // call below.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib);
  if (FAILED(hr)) return hr;
  hr = perUser ? RegisterTypeLibForUser(typeLib, path.c_str(), nullptr) : RegisterTypeLib(typeLib, path.c_str(), nullptr);
  typeLib->Release();
  return hr;
}

HRESULT UnregisterModuleTypeLibrary(REFGUID libId, WORD major, WORD minor, SYSKIND syskind, bool perUser) {
  HRESULT hr = perUser ? UnRegisterTypeLibForUser(libId, major, minor, 0, syskind)
                       : UnRegisterTypeLib(libId, major, minor, 0, syskind);
  return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

}  // namespace lmn45::com
