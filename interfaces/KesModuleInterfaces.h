// The plug-in interfaces of the configuration panels, as a Qt host casts the module to them.
// Each is an abstract class with its virtual destructor first; the slot order is the contract.
#pragma once

#include <QString>
#include <QStringList>
#include <QtPlugin>

class QObject;
class QPixmap;
class QWidget;
struct IDispatch;

class IKesModuleBase {
 public:
  virtual ~IKesModuleBase() {}
  virtual void setGuid(QString& guid) = 0;
  virtual void setModule_Instance(IDispatch* instance) = 0;
  virtual int getModuleType() = 0;
  virtual QStringList getModelCodes() = 0;
  virtual const QString& getModelCode() = 0;
  virtual QPixmap* getImage(unsigned int id) const = 0;
  virtual bool isModuleEnabled() = 0;
  virtual void notifyChanged() = 0;
  // The two signals of the module.
  virtual void moduleSettingsHaveChanged(QObject* module) = 0;
  virtual void invokeGlobalHelpTopic(QString& strTopic, QString& strSubtopic) = 0;
};

class IKesModuleScanner {
 public:
  virtual ~IKesModuleScanner() {}
  virtual const QString& getScannerName() = 0;
  virtual const QString& getPanelStyleSheet() = 0;
  virtual const QString& getPanelFontFamily() = 0;
  virtual QString mapScannerString(QString text) = 0;
  virtual void setScannerString(QString text) = 0;
  virtual int getScannerValue1() = 0;
  virtual int getScannerValue2() = 0;
};

class IKesModuleDocPanel {
 public:
  virtual ~IKesModuleDocPanel() {}
  virtual QWidget* getDocPanelUI(unsigned int index) const = 0;
  virtual const QString& getDocPanelTabName(unsigned int index) const = 0;
};

class IKesModuleCfgPanel {
 public:
  virtual ~IKesModuleCfgPanel() {}
  virtual QWidget* getCfgPanelUI(unsigned int index) const = 0;
  virtual const QString& getCfgPanelTabName(unsigned int index) const = 0;
};

// The vendor's reverse-domain prefix, then the interface's own tail.
#define KES_MODULE_BASE_IID "com.kestrelon.QtPoC.IKesModule/1.1"
#define KES_MODULE_SCANNER_IID "com.kestrelon.QtPoC.IKesModuleScanner/1.3"
#define KES_MODULE_DOC_PANEL_IID "com.kestrelon.QtPoC.IKesModuleDocPanel/1.1"
#define KES_MODULE_CFG_PANEL_IID "com.kestrelon.QtPoC.IKesModuleCfgPanel/1.1"

Q_DECLARE_INTERFACE(IKesModuleBase, KES_MODULE_BASE_IID)
Q_DECLARE_INTERFACE(IKesModuleScanner, KES_MODULE_SCANNER_IID)
Q_DECLARE_INTERFACE(IKesModuleDocPanel, KES_MODULE_DOC_PANEL_IID)
Q_DECLARE_INTERFACE(IKesModuleCfgPanel, KES_MODULE_CFG_PANEL_IID)
