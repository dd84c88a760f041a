// The module's sink thread: start, stop, the thread itself and the change-event handler that
// consults the thread's state.
#include <atomic>
#include <mutex>
#include <new>

#include "common/diag/DiagSink.h"
#include "common/diag/DiagStarters.h"
#include "common/diag/SectionLock.h"
#include "common/utils/WinUtils.h"
#include "platform/base/Handle.h"
#include "platform/sync/HeldLocks.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

// Process-wide state of this module's sink thread. The handles are read without a lock by the
// change-event handler, hence atomic.
std::atomic<HANDLE> g_hDiagSinkThread{nullptr};
std::atomic<HANDLE> g_hDiagSinkStop{nullptr};
HANDLE g_hDiagSinkReady = nullptr;
CRITICAL_SECTION g_csDiagSink;
bool g_bDiagSinkLockCreated = false;
std::wstring g_strDiagSinkVendorKey;
std::wstring g_strDiagSinkModuleName;

// Serialises starts and stops made from several threads (concurrent device opens); recursive,
// because the pumping waits inside them may dispatch a message that starts or stops again.
// Defined before the detach guard below, so it is destroyed after it. Its holds are counted (as
// a critical section's are): the caller of a wait inside a start or stop must not let another
// thread into the module meanwhile, which could wait for this lock while holding its own.
lmn45::platform::HeldLock<std::recursive_mutex> g_startStopLock;

// The module's detach: a module must not be unloaded while its sink thread runs its code, so
// the sink is stopped when the module's statics are torn down (unload or process end).
struct StopSinkAtDetach {
  ~StopSinkAtDetach() { StopDiagSinkThread(); }
} g_stopSinkAtDetach;

}  // namespace

void StartDiagSinkThread(const wchar_t* vendorKey, const wchar_t* moduleName) {
  std::lock_guard guard(g_startStopLock);
  if (g_hDiagSinkThread.load()) return;

  InitializeCriticalSection(&g_csDiagSink);
  g_bDiagSinkLockCreated = true;
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_hDiagSinkReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop || !g_hDiagSinkReady) {
    if (stop) CloseHandle(stop);
    if (g_hDiagSinkReady) CloseHandle(g_hDiagSinkReady);
    g_hDiagSinkReady = nullptr;
    DeleteCriticalSection(&g_csDiagSink);
    g_bDiagSinkLockCreated = false;
    return;
  }
  g_hDiagSinkStop.store(stop);

  try {
    g_strDiagSinkVendorKey = vendorKey ? vendorKey : L"";
    g_strDiagSinkModuleName = moduleName ? moduleName : L"";
  } catch (const std::bad_alloc&) {
  }
  HANDLE thread = CreateThread(nullptr, 0, &DiagSinkThreadProc, nullptr, 0, nullptr);
  if (thread) {
    g_hDiagSinkThread.store(thread);
    WaitWithMessagePump(g_hDiagSinkReady, INFINITE);
  } else {
    g_hDiagSinkStop.store(nullptr);
    CloseHandle(stop);
  }
  CloseHandle(g_hDiagSinkReady);
  g_hDiagSinkReady = nullptr;
}

DWORD DiagSinkThreadProc(LPVOID) {
  // Make the thread's message queue now: the pumping waits below need it, and it must not be
  // first made while the module is being unloaded (its thread state is registered with the
  // loader, which the unloading thread holds while it waits for this thread to end).
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr != S_OK) {
    if (SUCCEEDED(hr)) CoUninitialize();
    SetEvent(g_hDiagSinkReady);
    return 0;
  }

  _KesDiagSink* sink = nullptr;
  bool published = false;
  {
    CSectionLock lock(&g_csDiagSink);
    try {
      sink = new _KesDiagSink(g_strDiagSinkVendorKey.c_str(), g_strDiagSinkModuleName.c_str());
      if (sink->HasServer()) {
        g_LogObject.Set(sink);
        published = true;
      }
    } catch (...) {
      // No sink: nothing is published.
    }
  }
  SetEvent(g_hDiagSinkReady);

  if (published) WaitWithMessagePump(g_hDiagSinkStop.load(), INFINITE);

  if (sink) {
    // Disconnect the change event before taking the global sink lock, which the event's
    // handler takes: the disconnect waits for a handler that is running.
    try {
      sink->DisconnectEvents();
    } catch (...) {
    }
  }
  {
    CSectionLock lock(&g_csDiagSink);
    g_LogObject.Set(nullptr);
    try {
      delete sink;
    } catch (...) {
    }
  }
  CoUninitialize();
  return 0;
}

void StopDiagSinkThread() {
  std::lock_guard guard(g_startStopLock);
  if (HANDLE stop = g_hDiagSinkStop.load()) {
    if (HANDLE thread = g_hDiagSinkThread.load()) {
      SetEvent(stop);
      DWORD wait = WaitWithMessagePump(thread, 10000);
      DWORD exitCode = 0;
      if (wait == WAIT_TIMEOUT && GetExitCodeThread(thread, &exitCode) && exitCode == STILL_ACTIVE) {
        // A thread cannot be ended by force here, and the module must not go while the thread
        // runs its code: keep waiting for it to end.
        WaitWithMessagePump(thread, INFINITE);
      }
      g_hDiagSinkThread.store(nullptr);
      CloseHandle(thread);
    }
    g_hDiagSinkStop.store(nullptr);
    CloseHandle(stop);
  }
  if (g_bDiagSinkLockCreated) {
    DeleteCriticalSection(&g_csDiagSink);
    g_bDiagSinkLockCreated = false;
  }
  g_strDiagSinkVendorKey.clear();
  g_strDiagSinkModuleName.clear();
}

LONG _KesDiagSink::OnDiagConfigChanged() {
  if (!g_hDiagSinkStop.load() || !g_hDiagSinkThread.load()) return 0;
  CSectionLock lock(&g_csDiagSink);
  if (g_hDiagSinkStop.load() && g_hDiagSinkThread.load() && m_dwServerCookie != 0) {
    try {
      _com_ptr_t<IGlobalInterfaceTable> git;
      lmn45::com::CheckResult(git.CreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER));
      IKesDiagConfigPtr server;
      lmn45::com::CheckResult(
          git->GetInterfaceFromGlobal(m_dwServerCookie, IKesDiagConfig::kIid, reinterpret_cast<void**>(&server)));
      ReloadDiagConfig(server);
    } catch (...) {
      // The words stay as they were.
    }
  }
  return 0;
}
