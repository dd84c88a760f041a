// A small module for the loader tests: counts its attach, reports its detach, and runs a thread
// of its own that its detach tells to end without waiting for it.
#include "platform/module/Module.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace {

typedef void (*DetachObserver)(DWORD reason, LPVOID reserved);
int g_attachCount = 0;
DetachObserver g_observer = nullptr;
HMODULE g_self = nullptr;

// The module's thread: told to end by the detach, it then makes its message queue (its first
// message call, made while the module unloads), reports that, and ends once the test lets it.
struct ThreadEvents {
  HANDLE end = nullptr;
  HANDLE queueMade = nullptr;
  HANDLE release = nullptr;
};
ThreadEvents g_thread;

DWORD ModuleThreadProc(LPVOID) {
  WaitForSingleObject(g_thread.end, INFINITE);
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(g_thread.queueMade);
  WaitForSingleObject(g_thread.release, INFINITE);
  return 0;
}

BOOL Entry(HMODULE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_attachCount;
    g_self = module;
  }
  if (reason == DLL_PROCESS_DETACH) {
    if (g_observer) g_observer(reason, reserved);
    if (g_thread.end != nullptr) SetEvent(g_thread.end);
  }
  return TRUE;
}

}  // namespace

LMN45_MODULE_ENTRY(Entry)

extern "C" LMN45_EXPORT int TestModuleAttachCount() { return g_attachCount; }
extern "C" LMN45_EXPORT void TestModuleObserveDetach(DetachObserver observer) { g_observer = observer; }
extern "C" LMN45_EXPORT HMODULE TestModuleSelf() { return lmn45::module::ModuleFromAddress(&g_attachCount); }
extern "C" LMN45_EXPORT HMODULE TestModuleAttachHandle() { return g_self; }
// Starts the module's thread; queueMade and release are the test's events (the module sets the
// one and waits for the other); false when the thread cannot be made.
extern "C" LMN45_EXPORT bool TestModuleStartThread(HANDLE queueMade, HANDLE release) {
  g_thread.end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_thread.queueMade = queueMade;
  g_thread.release = release;
  HANDLE thread = CreateThread(nullptr, 0, ModuleThreadProc, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}
