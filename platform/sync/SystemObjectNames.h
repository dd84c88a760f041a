// The fixed names of the system's own objects in the Global namespace: the driver's device
// semaphore and events ("LMN45LLD_..."), the service's power-on event ("ZEL_..._ON"), the
// driver's button-thread event ("..._ButtonThreadEvent") and the firmware updater's semaphore
// and event ("FW_UPDATER_..."). Any user's program may make them where the system has not (the
// driver or the updater run by a user); a root process never uses one that another user made,
// so that nobody can take the scanner from root's stack by making its names first.
#pragma once

#include <string>

namespace lmn45::platform {

// Whether the name (without its "Global\" prefix) is one of the system's fixed names.
bool IsSystemObjectName(const std::wstring& name);

}  // namespace lmn45::platform
