/*
 * Tracks COM initialisation with a kind and a count per thread, and one atomic count of
 * multithreaded-apartment threads for the process. CoInitializeEx and CoUninitialize move these
 * together on a thread's first entry and last exit, and CheckComInitialized reads them.
 */
#include "platform/com/Apartment.h"

#include <atomic>

#include "platform/base/WinError.h"

namespace lmn45::com {
namespace {

// Trivially destructible thread state: nothing to register at thread exit.
thread_local ApartmentKind t_kind = ApartmentKind::None;
thread_local unsigned t_initCount = 0;

// Threads now in the multithreaded apartment.
std::atomic<unsigned> g_mtaThreads{0};

}  // namespace

ApartmentKind CurrentApartment() { return t_kind; }

HRESULT CheckComInitialized() {
  if (t_kind != ApartmentKind::None || g_mtaThreads.load() > 0) return S_OK;
  return CO_E_NOTINITIALIZED;
}

}  // namespace lmn45::com

using lmn45::com::ApartmentKind;

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  using namespace lmn45::com;
  ApartmentKind wanted =
      (dwCoInit & COINIT_APARTMENTTHREADED) ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;
  if (t_initCount > 0) {
    // A refused call leaves the count as it was, so it must not be paired with a CoUninitialize.
    if (t_kind != wanted) return RPC_E_CHANGED_MODE;
    ++t_initCount;
    return S_FALSE;
  }
  t_kind = wanted;
  t_initCount = 1;
  if (wanted == ApartmentKind::MultiThreaded) ++g_mtaThreads;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  using namespace lmn45::com;
  // A surplus call is ignored; decrementing the unsigned count from 0 would wrap round.
  if (t_initCount == 0) return;
  if (--t_initCount > 0) return;
  // Comes before t_kind is cleared, since it depends on the kind being left.
  if (t_kind == ApartmentKind::MultiThreaded) --g_mtaThreads;
  t_kind = ApartmentKind::None;
}
