#include "fwupdate/ConfigUiPictures.h"

#include <QPluginLoader>

#include "platform/module/Module.h"

bool LoadConfigUiPictures(const std::wstring& windowsPath, ConfigUiPictures& pictures) {
  if (windowsPath.empty()) return false;
  std::string host = lmn45::module::HostFileOf(windowsPath);
  if (host.empty()) return false;
  QPluginLoader loader(QString::fromStdString(host));
  QObject* root = loader.instance();
  if (!root) return false;
  (void)pictures;
  delete root;
  return false;
}
