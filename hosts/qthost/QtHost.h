// The Qt host of the configuration panels (it stands for the maker's scanning utility): it
// loads the panels' plug-in with Qt's plug-in loader, casts its root object to the four plug-in
// interfaces, creates the in-process HAL named by the device key's INPROC_CLSID and binds it to
// the device's HAL service class (HAL_CLSID, code 14), hands the device to the module (setGuid,
// setModule_Instance), shows the device page and the document panel as tabs under a header in
// the module's style, beside the module's scanner picture and above its maker's logo, logs the module's two signals, re-reads the panels on request and writes
// a picture of its window.
#pragma once

#include <QPluginLoader>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"
#include "interfaces/KesModuleInterfaces.h"
#include "platform/com/ComPtr.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace lmn45::qthost {

// A device of the still-image class as the host finds it in the registry.
struct HostDevice {
  std::wstring key;  // the device key's number
  std::wstring halClsid;
  std::wstring inprocClsid;
  std::wstring friendlyName;
};

// The device keys that name both HAL classes, in key order.
std::vector<HostDevice> FindHostDevices();

class QtHost : public QWidget {
  Q_OBJECT

 public:
  // log: where the host writes its lines (the signals, failures); default: the signals on
  // standard output, the failures on standard error.
  explicit QtHost(std::function<void(const QString&)> log = {});
  ~QtHost() override;

  // Loads the plug-in at its Windows path and casts it; false (with a logged reason) when the
  // file, the plug-in or one of the interfaces is missing.
  bool LoadPlugin(const std::wstring& windowsPath);
  // Creates and binds the in-process HAL of device, hands the device to the module and shows
  // the two panels. The code 14 result (S_OK when bound), or the creation's failure.
  HRESULT Bind(const HostDevice& device);
  // The same with an in-process HAL made already: binds it and shows the panels.
  HRESULT Bind(const HostDevice& device, _com_ptr_t<IZELHAL> hal);
  // The host's request to re-read the panels.
  void Refresh();
  // Writes "<label>=<text>" for each value label of the device page.
  void PrintValues();
  // Brings the tab "device" (the device page) or "document" (the document panel) to the front;
  // false for another name or a tab the module did not give.
  bool ShowTab(const QString& name);
  // A picture of the window, as a PNG file (host path); false with the reason in error when the
  // file cannot be written.
  bool Screenshot(const QString& file, QString& error);

  QObject* Module() const { return m_module; }
  IZELHAL* Hal() const { return m_hal; }
  QTabWidget* Tabs() const { return m_tabs; }

 private slots:
  void onModuleSettingsHaveChanged(QObject* module);
  void onInvokeGlobalHelpTopic(QString& topic, QString& subtopic);

 private:
  void Log(const QString& line);
  void Fail(const QString& line);

  std::function<void(const QString&)> m_log;
  QPluginLoader m_loader;
  QPointer<QObject> m_module;
  IKesModuleBase* m_base = nullptr;
  IKesModuleScanner* m_scanner = nullptr;
  IKesModuleDocPanel* m_docPanel = nullptr;
  IKesModuleCfgPanel* m_cfgPanel = nullptr;
  _com_ptr_t<IZELHAL> m_hal;
  QLabel* m_header = nullptr;
  QLabel* m_picture = nullptr;
  QLabel* m_deviceName = nullptr;
  QLabel* m_logo = nullptr;
  QPushButton* m_refresh = nullptr;
  QTabWidget* m_tabs = nullptr;
};

}  // namespace lmn45::qthost
