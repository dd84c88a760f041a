// A small module for the loader tests: counts its attach and reports its detach.
#include "platform/module/Module.h"

namespace {

typedef void (*DetachObserver)(DWORD reason, LPVOID reserved);
int g_attachCount = 0;
DetachObserver g_observer = nullptr;
HMODULE g_self = nullptr;

BOOL Entry(HMODULE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++g_attachCount;
    g_self = module;
  }
  if (reason == DLL_PROCESS_DETACH && g_observer) g_observer(reason, reserved);
  return TRUE;
}

}  // namespace

LMN45_MODULE_ENTRY(Entry)

extern "C" LMN45_EXPORT int TestModuleAttachCount() { return g_attachCount; }
extern "C" LMN45_EXPORT void TestModuleObserveDetach(DetachObserver observer) { g_observer = observer; }
extern "C" LMN45_EXPORT HMODULE TestModuleSelf() { return lmn45::module::ModuleFromAddress(&g_attachCount); }
extern "C" LMN45_EXPORT HMODULE TestModuleAttachHandle() { return g_self; }
