/*
 * Keeps the open devices in one list under a mutex and hands each of them to one call at a time.
 * LockScannerClass finds a device by its handle and sets its mark; UnlockScannerClass has to
 * follow, or later locks of that device return LLD_ERR_IN_USE. The mutex is held only while the
 * list is searched or changed, so during a call it is the mark that keeps others off.
 */
#include "lld/driver/DeviceList.h"

#include <vector>

#include "common/log/LogInterface.h"
#include "lld/driver/ModuleLog.h"
#include "common/trace/FuncTrace.h"
#include "lld/driver/ScannerLLD.h"
#include "lld/transport/protocol/LLDError.h"

std::list<LLDDeviceEntry> g_lst_Devices;
std::mutex g_csDeviceList;

DWORD LockScannerClass(void* pvDevHandle, CScannerLLD** ppLLD) {
  *ppLLD = nullptr;
  FUNC_TRACE_OF(ModuleLog(), L"LockScannerClass");
  if (CFuncTrace* trace = _funcTrace.Get(); trace != nullptr && (ModuleLog()._getDataFlag() & LEC_INFO) != 0)
    trace->Trace(L"pvDevHandle = 0x%X, pLLD = 0x%X", TraceAddress(pvDevHandle), TraceAddress(*ppLLD));
  if (pvDevHandle == nullptr) {
    LOG_ERROR_OF(ModuleLog(), L"LockScannerClass failed because pvDevHandle or  g_lst_Devices is empty= NULL");
    return LLD_ERR_INVALID_HANDLE;
  }
  std::lock_guard<std::mutex> lock(g_csDeviceList);
  for (LLDDeviceEntry& entry : g_lst_Devices) {
    // The handle is only compared as an address, so an unlisted one is refused without being
    // dereferenced.
    if (static_cast<void*>(entry.pLLD) != pvDevHandle) continue;
    if (entry.inUse) {
      LOG_ERROR_OF(ModuleLog(), L"LockScannerClass failed because device is used by other program");
      return LLD_ERR_IN_USE;
    }
    entry.inUse = true;
    *ppLLD = entry.pLLD;
    return LLD_ERR_OK;
  }
  return LLD_ERR_INVALID_HANDLE;
}

DWORD UnlockScannerClass(CScannerLLD* pLLD) {
  FUNC_TRACE_OF(ModuleLog(), L"UnlockScannerClass");
  if (CFuncTrace* trace = _funcTrace.Get(); trace != nullptr && (ModuleLog()._getDataFlag() & LEC_INFO) != 0)
    trace->Trace(L"pLLD = 0x%X", TraceAddress(pLLD));
  std::lock_guard<std::mutex> lock(g_csDeviceList);
  for (LLDDeviceEntry& entry : g_lst_Devices) {
    if (entry.pLLD == pLLD) {
      entry.inUse = false;
      return LLD_ERR_OK;
    }
  }
  LOG_ERROR_OF(ModuleLog(), L"UnlockScannerClass failed because pLLD is not in the g_lst_Devices");
  return LLD_ERR_INVALID_HANDLE;
}

void AddDevice(CScannerLLD* pLLD) {
  std::lock_guard<std::mutex> lock(g_csDeviceList);
  g_lst_Devices.push_back({pLLD, false});
}

// Only the list entry goes; the object itself is not deleted here.
bool RemoveDevice(CScannerLLD* pLLD) {
  std::lock_guard<std::mutex> lock(g_csDeviceList);
  for (auto it = g_lst_Devices.begin(); it != g_lst_Devices.end(); ++it) {
    if (it->pLLD == pLLD) {
      g_lst_Devices.erase(it);
      return true;
    }
  }
  return false;
}

void CloseAllDevices() {
  // The pointers are moved out and the list emptied under one lock, so no handle can be found once
  // closing begins.
  std::vector<CScannerLLD*> devices;
  {
    std::lock_guard<std::mutex> lock(g_csDeviceList);
    for (const LLDDeviceEntry& entry : g_lst_Devices) devices.push_back(entry.pLLD);
    g_lst_Devices.clear();
  }
  // A close can take long: it runs without the list lock.
  for (CScannerLLD* pLLD : devices) {
    pLLD->CloseScanner();
    delete pLLD;
  }
}
