// COM initialisation per thread. A thread enters one apartment kind with its first
// CoInitializeEx (S_OK), repeats with the same kind count (S_FALSE), a different kind is refused
// with RPC_E_CHANGED_MODE; each successful call is paired with a CoUninitialize. A thread that
// never initialised may use COM while some thread of the process is in the multithreaded
// apartment (it joins it implicitly), as on Windows.
#pragma once

#include "platform/base/WinTypes.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// The single-threaded form.
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();

namespace lmn45::com {

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };

// The calling thread's apartment (None when it has not initialised COM).
ApartmentKind CurrentApartment();
// S_OK when the calling thread may make COM calls, else CO_E_NOTINITIALIZED.
HRESULT CheckComInitialized();

}  // namespace lmn45::com
