// The exports of the raster memory manager's module: the class objects of VBuffer,
// RasterBlocks and RasterBlock Descriptor, whether the module may be unloaded, and the
// registration of the three classes with this module as their in-process server (threading
// model Both), as the maker's installer registers them.
#include <string>

#include "platform/module/Module.h"
#include "platform/registry/Registry.h"
#include "servers/InprocClassFactory.h"
#include "servers/rastermm/RasterBlockDescriptor.h"
#include "servers/rastermm/RasterBlocks.h"
#include "servers/rastermm/VBuffer.h"

namespace lmn45::rastermm {
namespace {

// Hands COM a class factory for a requested CLSID and writes or removes the registry keys that
// lead COM to this module. DllGetClassObject picks among three factories that live as long as the
// module, while registering and unregistering both walk kClasses and build their keys with
// ClassKey. A further class therefore needs a factory and a branch there as well as a table row.
lmn45::outside::InprocClassFactory<CVBuffer> g_vbufferFactory;
lmn45::outside::InprocClassFactory<CRasterBlocks> g_rasterBlocksFactory;
lmn45::outside::InprocClassFactory<CRasterBlockDescriptor> g_descriptorFactory;

const struct {
  const CLSID* clsid;
  const wchar_t* name;
} kClasses[] = {
    {&CLSID_VBuffer, L"VBuffer"},
    {&CLSID_RasterBlocks, L"RasterBlocks"},
    {&CLSID_RasterBlockDescriptor, L"RasterBlock Descriptor"},
};

std::wstring ClassKey(REFCLSID clsid) {
  // A GUID in braces takes 38 characters and its terminator, so 40 is enough.
  wchar_t guid[40] = {};
  StringFromGUID2(clsid, guid, 40);
  return std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + guid;
}

LONG SetText(HKEY key, const wchar_t* value, const std::wstring& text) {
  // REG_SZ data is counted in bytes with the terminator: "VBuffer" gives (7 + 1) *
  // sizeof(wchar_t). A null value name sets the key's default value.
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The key under HKLM with its default value and, when valueName is given, one more value.
LONG WriteKey(const std::wstring& subKey, const std::wstring& text, const wchar_t* valueName = nullptr,
              const wchar_t* valueText = nullptr) {
  HKEY key = nullptr;
  // Opens the key if it already exists, so registering again overwrites the values.
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = SetText(key, nullptr, text);
  // valueText becomes a std::wstring here, so it must not be null when valueName is given.
  if (rc == ERROR_SUCCESS && valueName) rc = SetText(key, valueName, valueText);
  RegCloseKey(key);
  return rc;
}

}  // namespace
}  // namespace lmn45::rastermm

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  using namespace lmn45::rastermm;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualGUID(rclsid, CLSID_VBuffer)) return g_vbufferFactory.QueryInterface(riid, ppv);
  if (IsEqualGUID(rclsid, CLSID_RasterBlocks)) return g_rasterBlocksFactory.QueryInterface(riid, ppv);
  if (IsEqualGUID(rclsid, CLSID_RasterBlockDescriptor)) return g_descriptorFactory.QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() {
  // Both counts must be zero: a live object or a held server lock alone keeps the module loaded.
  return lmn45::rastermm::LiveObjects().load() == 0 && lmn45::outside::ServerLocks().load() == 0 ? S_OK : S_FALSE;
}

extern "C" LMN45_EXPORT HRESULT DllRegisterServer() {
  using namespace lmn45::rastermm;
  wchar_t path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameW(GetModuleHandleW(L"KesRasterMM.dll"), path, MAX_PATH + 1);
  // A path that does not fit is cut and answers the full buffer size, MAX_PATH + 1, hence the
  // second test.
  if (length == 0 || length > MAX_PATH) return E_UNEXPECTED;
  for (const auto& entry : kClasses) {
    const std::wstring key = ClassKey(*entry.clsid);
    LONG rc = WriteKey(key, entry.name);
    if (rc == ERROR_SUCCESS) rc = WriteKey(key + L"\\InprocServer32", path, L"ThreadingModel", L"Both");
    // The first failure ends the loop; keys already written stay.
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}

extern "C" LMN45_EXPORT HRESULT DllUnregisterServer() {
  using namespace lmn45::rastermm;
  for (const auto& entry : kClasses) {
    // Takes the InprocServer32 subkey along with the class key.
    LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey(*entry.clsid).c_str());
    // A key that is already gone counts as removed, so unregistering twice still answers S_OK.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}
