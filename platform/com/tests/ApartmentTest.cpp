/*
 * Checks how a thread enters and leaves a COM apartment and what that allows it to do. Apartment
 * membership belongs to a thread, so the tests run their steps on threads of their own and join
 * each before going on. That keeps one sequence from affecting the next, and it also lets the
 * lambdas refer to the caller's locals.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/Com.h"

namespace {

using lmn45::com::ApartmentKind;
using lmn45::com::CurrentApartment;

struct InitStep {
  DWORD coInit;
  HRESULT expected;
};

struct InitCase {
  const char* name;
  std::vector<InitStep> steps;
  // Checked after all the steps but before any uninitialise, so a refused step must leave the
  // earlier kind in place.
  ApartmentKind kindAfter;
};

// Each case runs on a fresh thread, so every thread starts outside COM.
TEST(Apartment, InitialisationSequences) {
  const InitCase cases[] = {
      {"first multithreaded", {{COINIT_MULTITHREADED, S_OK}}, ApartmentKind::MultiThreaded},
      {"first single-threaded", {{COINIT_APARTMENTTHREADED, S_OK}}, ApartmentKind::SingleThreaded},
      {"repeat counts", {{COINIT_MULTITHREADED, S_OK}, {COINIT_MULTITHREADED, S_FALSE}}, ApartmentKind::MultiThreaded},
      {"other kind refused",
       {{COINIT_APARTMENTTHREADED, S_OK}, {COINIT_MULTITHREADED, RPC_E_CHANGED_MODE}},
       ApartmentKind::SingleThreaded},
      {"flags beside the kind",
       {{COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_OK}, {COINIT_APARTMENTTHREADED, S_FALSE}},
       ApartmentKind::SingleThreaded},
  };
  for (const InitCase& c : cases) {
    std::thread([&] {
      for (const InitStep& step : c.steps) EXPECT_EQ(CoInitializeEx(nullptr, step.coInit), step.expected) << c.name;
      EXPECT_EQ(CurrentApartment(), c.kindAfter) << c.name;
      for (const InitStep& step : c.steps) {
        // S_FALSE counts as a success and needs its own uninitialise, while RPC_E_CHANGED_MODE
        // added nothing to undo. "repeat counts" therefore uninitialises twice and "other kind
        // refused" once.
        if (SUCCEEDED(step.expected)) CoUninitialize();
      }
      EXPECT_EQ(CurrentApartment(), ApartmentKind::None) << c.name << ": every success paired with an uninit";
    }).join();
  }
}

TEST(Apartment, UninitialiseLeavesOnlyAfterTheLastPairedCall) {
  std::thread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), ApartmentKind::SingleThreaded);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
    CoUninitialize();  // one too many: harmless
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "a thread may change kind after leaving";
    CoUninitialize();
  }).join();
}

TEST(Apartment, UninitialisedThreadJoinsAnExistingMultithreadedApartment) {
  // With no multithreaded apartment alive, a thread that never initialised COM gets an error and a
  // null pointer. This runs to its end before the next block creates such an apartment.
  std::thread([] {
    void* git = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               &git),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(git, nullptr);
  }).join();

  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The inner thread makes no CoInitializeEx call of its own. The outer thread waits for it
    // before uninitialising, which keeps the multithreaded apartment alive during the creation and
    // the Release.
    std::thread([] {
      void* git = nullptr;
      EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IGlobalInterfaceTable, &git),
                S_OK);
      if (git) static_cast<IUnknown*>(git)->Release();
    }).join();
    CoUninitialize();
  }).join();
}

}  // namespace
