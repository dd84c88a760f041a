#include "cfgui/PropertyPageHost.h"

#include <QApplication>
#include <QLocale>

#include <string>

#include "cfgui/TranslationLanguage.h"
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

QString g_localeForTesting;

// Loads a translator from the bundles and installs it when the file is there.
void LoadTranslator(QTranslator& translator, const QString& file) {
  QCoreApplication::removeTranslator(&translator);
  if (translator.load(file, QString(), QString(), QString())) QCoreApplication::installTranslator(&translator);
}

}  // namespace

// The driver-page texts' bundle, by the name the resource compiler gave it.
void RegisterDriverTextsBundle() { Q_INIT_RESOURCE(zeldriverconfigui); }
void UnregisterDriverTextsBundle() { Q_CLEANUP_RESOURCE(zeldriverconfigui); }

// The one host object, made when the library loads; the module entry below is made after it
// and so runs its detach while the host still exists.
PropertyPageHost PropertyPageHost::s_host;

PropertyPageHost& PropertyPageHost::Instance() { return s_host; }

namespace {

// On process detach the translations are forgotten; every reason is answered TRUE.
BOOL CfguiDllMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) PropertyPageHost::Instance().ForgetTranslations();
  return TRUE;
}

}  // namespace

LMN45_MODULE_ENTRY(CfguiDllMain)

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

void PropertyPageHost::SetLocaleNameForTesting(const QString& name) { g_localeForTesting = name; }

bool PropertyPageHost::LoadTranslations() {
  if (!m_bApplicationCreated && LoadFramework()) {
    HMODULE self = lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&OwnFolder));
    m_bApplicationCreated = pluginInstance(self) != FALSE;
  }
  if (m_bTranslationsLoaded || QCoreApplication::instance() == nullptr) return true;
  QString locale = g_localeForTesting.isEmpty() ? QLocale::system().name() : g_localeForTesting;
  QString language = TranslationLanguage(locale, m_strEnabledLanguages);
  LoadTranslator(m_moduleTranslator, QStringLiteral(":translations/scannerjt_") + language);
  LoadTranslator(m_flatbedTranslator, QStringLiteral(":flatbed_translations/scannerjt_") + language);
  RegisterDriverTextsBundle();
  LoadTranslator(m_driverTranslator, QStringLiteral(":translations/zeldriverconfigui_") + language);
  LoadTranslator(m_qtTranslator, QStringLiteral(":translations/qt_") + language);
  m_bTranslationsLoaded = true;
  return true;
}

void PropertyPageHost::ForgetTranslations() {
  m_bTranslationsLoaded = false;
  UnregisterDriverTextsBundle();
}

void PropertyPageHost::DropApplication() {
  ForgetTranslations();
  if (LoadFramework()) unplugInstance();
  m_bApplicationCreated = false;
}
