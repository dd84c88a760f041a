// The process-wide list of open devices and the in-use mark that serialises calls on each.
#pragma once

#include <list>
#include <mutex>

#include "platform/base/WinTypes.h"

class CScannerLLD;

struct LLDDeviceEntry {
  CScannerLLD* pLLD;
  bool inUse;
};

extern std::list<LLDDeviceEntry> g_lst_Devices;
// Guards the list and every in-use mark; never held during device work.
extern std::mutex g_csDeviceList;

// Finds the device of a handle and marks it in use: 0, 0x8003 (null or not listed) or 0x8008
// (another call is using it). Never waits.
DWORD LockScannerClass(void* pvDevHandle, CScannerLLD** ppLLD);
// Clears the in-use mark; 0x8003 when the object is not listed.
DWORD UnlockScannerClass(CScannerLLD* pLLD);
// Appends a newly opened device (not in use).
void AddDevice(CScannerLLD* pLLD);
// Unlinks a device; false when it is not listed.
bool RemoveDevice(CScannerLLD* pLLD);
// Closes and frees every listed device at unload.
void CloseAllDevices();
