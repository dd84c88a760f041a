/*
 * Composes global event names and opens an event just long enough to set or test it. No handle is
 * kept between calls and no event is created here, so one that does not exist yet simply gives
 * false.
 */
#include "halsvc/NamedEvents.h"

#include "common/utils/WinUtils.h"
#include "platform/sync/Sync.h"

namespace lmn45::halsvc {

// Function 3 ends in "SIMPLEX:F3!2" for simplex and "DUPLEX:F3!11" for duplex.
std::wstring ButtonFunctionEventName(const std::wstring& friendlyName, bool duplex, int function) {
  std::wstring name;
  return FormatAlloc(name, L"Global\\{%s}!%s!%s:F%d!%d", kScanAppModuleClsid, friendlyName.c_str(),
                     duplex ? L"DUPLEX" : L"SIMPLEX", function, duplex ? function + 8 : function - 1);
}

std::wstring ConfigureEventName(const std::wstring& friendlyName) {
  std::wstring name;
  return FormatAlloc(name, L"Global\\{%s}!%s!Configure", kScanAppModuleClsid, friendlyName.c_str());
}

std::wstring LcdProfilesUpdateEventName(const std::wstring& friendlyName) {
  return L"Global\\LCDProfilesUpdate " + friendlyName;
}

bool SetNamedEvent(const std::wstring& name) {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event == nullptr) return false;
  BOOL set = SetEvent(event);
  CloseHandle(event);
  return set != FALSE;
}

bool IsNamedEventSignalled(const std::wstring& name) {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  if (event == nullptr) return false;
  // The zero timeout makes this a poll that never blocks the caller.
  bool signalled = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);
  return signalled;
}

}  // namespace lmn45::halsvc
