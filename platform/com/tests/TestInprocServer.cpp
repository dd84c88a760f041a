// An in-process server of the tests (lmn45comtest.dll): one counter class; DllCanUnloadNow
// answers S_OK only while no object of it lives.
#include <atomic>

#include "platform/com/tests/TestObjects.h"

namespace {

std::atomic<int> g_alive{0};

constexpr CLSID kModuleCounterClass = {0x1F0A1001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01}};

}  // namespace

extern "C" LMN45_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  static TestCounterFactory factory(&g_alive);
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, kModuleCounterClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

extern "C" LMN45_EXPORT HRESULT DllCanUnloadNow() { return g_alive.load() == 0 ? S_OK : S_FALSE; }
