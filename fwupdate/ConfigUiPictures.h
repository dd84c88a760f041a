// The pictures the updater takes from the device's configuration plug-in (CONFIG_UI): it is
// loaded as a Qt plug-in and, when its root object answers the module interface, asked for
// pictures 1 (window), 2 (tray) and 0; the root object is deleted again.
#pragma once

#include <QPixmap>
#include <memory>
#include <string>

struct ConfigUiPictures {
  std::unique_ptr<QPixmap> window;  // picture 1
  std::unique_ptr<QPixmap> tray;    // picture 2
  std::unique_ptr<QPixmap> other;   // picture 0
};

// False when the file is missing, is no plug-in or its root object is not a module; the
// pictures the module gives none for stay empty.
bool LoadConfigUiPictures(const std::wstring& windowsPath, ConfigUiPictures& pictures);
