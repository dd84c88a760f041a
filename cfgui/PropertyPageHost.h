// The process-wide object behind the property-page exports: the live pages, the HAL they
// share, whether this library made the QApplication, and the Qt/MFC framework QT5WM.dll,
// loaded on first use.
#pragma once

#include <QString>
#include <QTranslator>

#include <vector>

#include "cfgui/CKXScannerQTModuleBase.h"
#include "servers/qt5wm/Qt5WM.h"

class KXScannerQTModule;

class Q_DECL_EXPORT PropertyPageHost {
 public:
  static PropertyPageHost& Instance();
  ~PropertyPageHost();

  // Makes the QApplication through the framework when none exists, then loads and installs
  // the translators of the system's language once per QApplication life; true.
  bool LoadTranslations();
  // Clears the translations-loaded flag and unregisters the driver-page texts' bundle, so
  // that the next LoadTranslations loads again.
  void ForgetTranslations();
  // Drops the QApplication this library made through the framework (translations forgotten
  // first).
  void DropApplication();
  // The locale name LoadTranslations uses in place of the system's (empty: the system's).
  static void SetLocaleNameForTesting(const QString& name);

  // The framework's operations; false when QT5WM.dll or one of its entries cannot be had.
  bool LoadFramework();
  QMfcAppPluginInstanceFn pluginInstance = nullptr;
  QMfcAppUnplugInstanceFn unplugInstance = nullptr;
  QWinWidgetCreateFn createWinWidget = nullptr;
  QWinWidgetShowFn showWinWidget = nullptr;
  QWinWidgetWindowFn winWidgetWindow = nullptr;

  bool m_bApplicationCreated = false;
  std::vector<KXScannerQTModule*> m_pages;
  IZELHAL* m_pHAL = nullptr;
  int m_nPageCount = 2;
  QString m_strEnabledLanguages = QStringLiteral("BREFIGSKCWT");
  bool m_bTranslationsLoaded = false;
  QTranslator m_moduleTranslator;
  QTranslator m_flatbedTranslator;
  QTranslator m_driverTranslator;
  QTranslator m_qtTranslator;

 private:
  PropertyPageHost() = default;
  static PropertyPageHost s_host;
  HMODULE m_hFramework = nullptr;
};

extern "C" {
Q_DECL_EXPORT int GetHWPPCount();
Q_DECL_EXPORT BOOL GetHWPPName(int page, BSTR* name);
Q_DECL_EXPORT BOOL CreateHWPropPage(int page, HANDLE instance, HWND pageWindow, void* userData, LPCWSTR halClassClsid,
                                    LPCWSTR deviceHalClsid, PageChangedCallback callback);
Q_DECL_EXPORT BOOL ApplyChanges(int page);
Q_DECL_EXPORT void DestroyHWPropPage(int page);
}
