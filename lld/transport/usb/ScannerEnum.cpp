/*
 * Lists the interface paths of the connected still-image devices that match a wanted vendor and
 * product. FindScanners asks InterfacePathAt for index 0, 1, 2 and so on until it gets false, and
 * keeps each path that IsScannerPath accepts. The wanted identifiers must be set before the
 * search, because the constructor's 0xFFFF for the vendor matches nothing.
 */
#include "lld/transport/usb/ScannerEnum.h"

#include <memory>
#include <new>

#include "common/utils/WinUtils.h"
#include "platform/devices/SetupApi.h"

namespace {

// The device-information set of one step of the walk, destroyed on every way out.
struct DeviceInfoSetCloser {
  void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSetPtr = std::unique_ptr<void, DeviceInfoSetCloser>;

// The interface path of the index-th present still-image interface, or false.
bool InterfacePathAt(DWORD dwIndex, std::wstring& strPath) {
  HDEVINFO hSet = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                       DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  // Checked before the set gets its owner: the failure value is not null, so the unique_ptr would
  // try to destroy it.
  if (hSet == INVALID_HANDLE_VALUE) return false;
  DeviceInfoSetPtr set(hSet);
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  if (!SetupDiEnumDeviceInterfaces(hSet, nullptr, &GUID_DEVINTERFACE_IMAGE, dwIndex, &interfaceData)) return false;
  DWORD dwSize = 0;
  // A size query with no buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER and leave the
  // needed size in dwSize.
  if (SetupDiGetDeviceInterfaceDetailW(hSet, &interfaceData, nullptr, 0, &dwSize, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || dwSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    return false;
  }
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[dwSize]);
  if (buffer == nullptr) return false;
  auto* pDetail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.get());
  // This is the size of the fixed structure, not of the whole buffer; the system call rejects
  // other values.
  pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(hSet, &interfaceData, pDetail, dwSize, nullptr, nullptr)) return false;
  strPath = pDetail->DevicePath;
  return true;
}

}  // namespace

CScannerEnum::CScannerEnum() : CLogClient(LOGNAME_SCANNER_ENUMERATOR), m_dwVID(0xFFFF), m_dwPID(0xFFFF) {}

bool CScannerEnum::FindScanners() {
  m_ScannerPaths.clear();
  for (DWORD dwIndex = 0;; ++dwIndex) {
    std::wstring strPath;
    bool bFound = false;
    // An exception, such as a failed allocation for the path, ends the walk like the end of the
    // list, and the paths found so far are kept.
    try {
      bFound = InterfacePathAt(dwIndex, strPath);
    } catch (...) {
      bFound = false;
    }
    if (!bFound) break;
    if (IsScannerPath(strPath)) {
      LOG_INFO(L"Device %s recognized, adding to list", strPath.c_str());
      m_ScannerPaths.push_back(strPath);
    } else {
      LOG_INFO(L"Device %s not recognized, skipping", strPath.c_str());
    }
  }
  bool bResult = !m_ScannerPaths.empty();
  LOG_INFO(L"FindScanners Exit [%s]", bResult ? L"TRUE" : L"FALSE");
  return bResult;
}

// Vendor 0x12AB and product 0x34CD look for "vid_12ab" and "pid_34cd", in lower case and padded to
// four digits. A product of 0xFFFF accepts every product of the vendor.
bool CScannerEnum::IsScannerPath(const std::wstring& strPath) {
  std::wstring strVendor;
  FormatAlloc(strVendor, L"vid_%04x", m_dwVID);
  if (m_dwVID == 0xFFFF) return false;
  if (m_dwPID == 0xFFFF) return strPath.find(strVendor) != std::wstring::npos;
  std::wstring strProduct;
  FormatAlloc(strProduct, L"pid_%04x", m_dwPID);
  return strPath.find(strVendor) != std::wstring::npos && strPath.find(strProduct) != std::wstring::npos;
}
