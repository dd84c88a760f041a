// lmn45qthost [--plugin WINPATH] [--device KEY] [--tab device|document] [--screenshot FILE]
// [--print] [--quit]: shows the panels of the first installed scanner (or the device key KEY),
// with the tab named in front (the device page by default); --screenshot writes a picture of the
// window once the panels are read, --print writes the device page's values as
// "<label>=<text>" lines, --quit ends after that.
#include <QApplication>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>

#include "outside/qthost/QtHost.h"
#include "platform/com/Com.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::wstring plugin = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll";
  std::wstring key;
  QString screenshot;
  QString tab = QStringLiteral("device");
  bool quit = false;
  bool print = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--plugin" && i + 1 < argc) {
      plugin = QString::fromLocal8Bit(argv[++i]).toStdWString();
    } else if (word == "--device" && i + 1 < argc) {
      key = QString::fromLocal8Bit(argv[++i]).toStdWString();
    } else if (word == "--tab" && i + 1 < argc) {
      tab = QString::fromLocal8Bit(argv[++i]);
    } else if (word == "--screenshot" && i + 1 < argc) {
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else if (word == "--print") {
      print = true;
    } else if (word == "--quit") {
      quit = true;
    } else {
      std::fprintf(stderr, "usage: lmn45qthost [--plugin WINPATH] [--device KEY] [--tab device|document] [--screenshot FILE] "
                   "[--print] [--quit]\n");
      return 2;
    }
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int code = 0;
  {
    std::vector<lmn45::qthost::HostDevice> devices = lmn45::qthost::FindHostDevices();
    if (!key.empty()) std::erase_if(devices, [&](const auto& d) { return d.key != key; });
    lmn45::qthost::QtHost host;
    if (devices.empty()) {
      std::fprintf(stderr, "lmn45qthost: no installed scanner (a device key with HAL_CLSID and INPROC_CLSID)\n");
      code = 1;
    } else if (!host.LoadPlugin(plugin) || host.Bind(devices.front()) != S_OK) {
      code = 1;
    } else if (!host.ShowTab(tab)) {
      std::fprintf(stderr, "lmn45qthost: no tab %s\n", qPrintable(tab));
      code = 2;
    } else {
      host.resize(680, 440);
      host.show();
      QTimer::singleShot(200, &host, [&] {
        if (!screenshot.isEmpty() && !host.Screenshot(screenshot))
          std::fprintf(stderr, "lmn45qthost: cannot write %s\n", qPrintable(screenshot));
        if (print) host.PrintValues();
        if (quit) application.quit();
      });
      code = application.exec();
    }
  }
  CoUninitialize();
  return code;
}
