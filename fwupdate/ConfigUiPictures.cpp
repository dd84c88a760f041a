/*
 * Maps the Windows path to a host file, loads that as a Qt plug-in and gives the caller ownership
 * of the pictures.
 */
#include "fwupdate/ConfigUiPictures.h"

#include <QPluginLoader>

#include "interfaces/KesModuleInterfaces.h"
#include "platform/module/Module.h"

bool LoadConfigUiPictures(const std::wstring& windowsPath, ConfigUiPictures& pictures) {
  if (windowsPath.empty()) return false;
  std::string host = lmn45::module::HostFileOf(windowsPath);
  if (host.empty()) return false;
  QPluginLoader loader(QString::fromStdString(host));
  QObject* root = loader.instance();
  if (!root) return false;
  IKesModuleBase* module = qobject_cast<IKesModuleBase*>(root);
  if (module) {
    pictures.window.reset(module->getImage(1));
    pictures.tray.reset(module->getImage(2));
    pictures.other.reset(module->getImage(0));
  }
  delete root;
  // The module belonged to the deleted root, so the pointer is only compared here.
  return module != nullptr;
}
