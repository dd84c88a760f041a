#include "cfgui/PropertyPageHost.h"

#include <QApplication>

#include <string>

#include "platform/fs/WinPath.h"
#include "platform/module/Module.h"

namespace {

// The folder of this library's own file, with a trailing backslash.
std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  HMODULE self = lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&OwnFolder));
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

}  // namespace

PropertyPageHost& PropertyPageHost::Instance() {
  static PropertyPageHost host;
  return host;
}

PropertyPageHost::~PropertyPageHost() {
  if (m_pHAL) m_pHAL->Release();
  m_pHAL = nullptr;
}

bool PropertyPageHost::LoadFramework() {
  if (m_hFramework) return true;
  // The framework is installed beside this library; a copy on the search path wins.
  HMODULE module = LoadLibraryW(kQt5WMModuleName);
  if (module == nullptr) module = LoadLibraryW((OwnFolder() + kQt5WMModuleName).c_str());
  if (module == nullptr) return false;
  pluginInstance = reinterpret_cast<QMfcAppPluginInstanceFn>(GetProcAddress(module, "QMfcApp_pluginInstance"));
  unplugInstance = reinterpret_cast<QMfcAppUnplugInstanceFn>(GetProcAddress(module, "QMfcApp_unplugInstance"));
  createWinWidget = reinterpret_cast<QWinWidgetCreateFn>(GetProcAddress(module, "QWinWidget_Create"));
  showWinWidget = reinterpret_cast<QWinWidgetShowFn>(GetProcAddress(module, "QWinWidget_Show"));
  winWidgetWindow = reinterpret_cast<QWinWidgetWindowFn>(GetProcAddress(module, "QWinWidget_Window"));
  if (!pluginInstance || !unplugInstance || !createWinWidget || !showWinWidget || !winWidgetWindow) {
    FreeLibrary(module);
    return false;
  }
  m_hFramework = module;
  return true;
}

void PropertyPageHost::LoadTranslations() {
  if (QCoreApplication::instance() == nullptr && LoadFramework()) {
    HMODULE self = lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&OwnFolder));
    m_bApplicationCreated = pluginInstance(self) != FALSE;
  }
  if (m_bTranslationsLoaded || QCoreApplication::instance() == nullptr) return;
  m_bTranslationsLoaded = true;
}

void PropertyPageHost::DropApplication() {
  m_bTranslationsLoaded = false;
  if (LoadFramework()) unplugInstance();
  m_bApplicationCreated = false;
}
