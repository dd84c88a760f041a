// The maker's user-session launcher program (its class and interfaces:
// interfaces/IKesSessionLauncher.h).
//
// KesSessionLauncher.exe -RegServer writes its type library next to it and registers the
// library and the class (LocalServer32: the program itself); -UnregServer removes both;
// -Embedding (the activation's start) serves the class until its last object is released.
#pragma once

#include <string>

#include "interfaces/IKesSessionLauncher.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::outside::sessionlauncher {

// Where the launcher lives in the drive tree.
inline constexpr wchar_t kLauncherPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\KesSessionLauncher.exe";
inline constexpr wchar_t kTypeLibraryPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\KesSessionLauncher.tlb";

// The type library of both interfaces.
const lmn45::com::LibraryInfo& LauncherTypeLibrary();
// -RegServer and -UnregServer (per machine).
HRESULT RegisterLauncher();
HRESULT UnregisterLauncher();

// The launcher program's own (LauncherObject.cpp): the class object that -Embedding offers;
// objects count toward LiveLauncherObjects.
IClassFactory* LauncherClassObject();
int LiveLauncherObjects();
// Called when the last live object is released; may be null.
void SetLastLauncherObjectReleased(void (*handler)());

}  // namespace lmn45::outside::sessionlauncher
