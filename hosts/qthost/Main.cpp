// lmn45qthost [--plugin WINPATH] [--device KEY] [--tab device|document] [--screenshot FILE]
// [--print] [--quit]: shows the panels of the first installed scanner (or the device key KEY),
// with the tab named in front (the device page by default); --screenshot writes a picture of the
// window once the panels are read, --print writes the device page's values as "<name>=<text>"
// lines (the value labels' object names), --quit ends after that. --help prints the usage (no
// window, no display needed). Exit codes: 0, 1 (no display, no scanner, the plug-in or the HAL failed, the
// screenshot could not be written), 2 (the command line, or a tab the module does not give).
#include <QApplication>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/qthost/QtHost.h"
#include "platform/com/Com.h"
#include "platform/program/CommandLine.h"

namespace {

constexpr char kUsage[] =
    "usage: lmn45qthost [--plugin WINPATH] [--device KEY] [--tab device|document] [--screenshot FILE]\n"
    "                   [--print] [--quit]\n"
    "Shows the configuration panels of the first installed scanner of the root ($LMN45_ROOT) in their\n"
    "Qt host; it needs a display (for example under xvfb-run -a).\n"
    "  --plugin WINPATH   the panels' plug-in (default C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll)\n"
    "  --device KEY       the scanner of that device key (its number, e.g. 0000)\n"
    "  --tab device|document  the page in front (default device)\n"
    "  --screenshot FILE  writes a picture of the window once the panels are read\n"
    "  --print            writes the device page's values as <name>=<text> lines, by the\n"
    "                     object names of its value labels\n"
    "  --quit             ends after the picture and the values\n"
    "  --help             prints this text\n";

struct Options {
  std::wstring plugin = L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll";
  std::wstring key;
  QString screenshot;
  QString tab = QStringLiteral("device");
  bool quit = false;
  bool print = false;
  bool help = false;
};

// The options, or false with the wrong word named in error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  const char* valued[] = {"--plugin", "--device", "--tab", "--screenshot"};
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help") {
      options.help = true;
      return true;
    }
    if (std::find(std::begin(valued), std::end(valued), word) != std::end(valued)) {
      error = lmn45::platform::program::ValueProblem(word, argv[i + 1]);
      if (!error.empty()) return false;
      const QString value = QString::fromLocal8Bit(argv[++i]);
      if (word == "--plugin") options.plugin = value.toStdWString();
      if (word == "--device") options.key = value.toStdWString();
      if (word == "--screenshot") options.screenshot = value;
      if (word == "--tab") {
        if (value != QLatin1String("device") && value != QLatin1String("document")) {
          error = "--tab is device or document, not '" + value.toStdString() + "'";
          return false;
        }
        options.tab = value;
      }
    } else if (word == "--print") {
      options.print = true;
    } else if (word == "--quit") {
      options.quit = true;
    } else {
      error = (word.rfind('-', 0) == 0 ? "unknown option '" : "unexpected word '") + word + "'";
      return false;
    }
  }
  return true;
}

// Qt's default platform here is X11: without a display or a platform named, Qt would abort.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "lmn45qthost: %s\nlmn45qthost: 'lmn45qthost --help' shows the usage\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "lmn45qthost: no display: run it under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen\n");
    return 1;
  }
  // Qt sees no options: ours (--plugin among them) are not Qt's.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int code = 0;
  {
    lmn45::qthost::QtHost host;
    std::vector<lmn45::qthost::HostDevice> devices;
    const bool loaded = host.LoadPlugin(options.plugin);
    if (loaded) {
      devices = lmn45::qthost::FindHostDevices();
      if (!options.key.empty()) std::erase_if(devices, [&](const auto& d) { return d.key != options.key; });
    }
    if (!loaded) {
      code = 1;
    } else if (devices.empty()) {
      std::fprintf(stderr, "lmn45qthost: no installed scanner (a device key with HAL_CLSID and INPROC_CLSID)\n");
      code = 1;
    } else if (host.Bind(devices.front()) != S_OK) {
      code = 1;
    } else if (!host.ShowTab(options.tab)) {
      std::fprintf(stderr, "lmn45qthost: the panels give no %s tab\n", qPrintable(options.tab));
      code = 2;
    } else {
      host.resize(680, 440);
      host.show();
      bool written = true;
      QTimer::singleShot(200, &host, [&] {
        QString error;
        if (!options.screenshot.isEmpty() && !host.Screenshot(options.screenshot, error)) {
          std::fprintf(stderr, "lmn45qthost: cannot write the screenshot %s: %s\n", qPrintable(options.screenshot),
                       qPrintable(error));
          written = false;
        }
        if (options.print) host.PrintValues();
        if (options.quit) application.quit();
      });
      code = application.exec();
      if (code == 0 && !written) code = 1;
    }
  }
  CoUninitialize();
  return code;
}
