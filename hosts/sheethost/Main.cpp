// lmn45sheethost [--device KEY] [--screenshot PREFIX]: the scanner's property sheet with Qt
// widgets behind its windows, for looking: the sheet, its tab bar, the page windows (the pages'
// library builds its pages into them) and the buttons OK, Cancel, Apply and Help. The first
// installed scanner, or the device key KEY (HKLM-relative). --screenshot writes PREFIX0.png and
// PREFIX1.png, one per page, and ends; OK applies and closes, Apply applies, Cancel closes.
#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "hosts/sheethost/PropertySheetHost.h"
#include "platform/com/Com.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/program/CommandLine.h"
#include "platform/registry/Registry.h"

namespace {

// The first device key below the still-image class that names an in-process HAL.
std::wstring FirstDeviceKey() {
  std::wstring found;
  lmn45::platform::pnp::ForEachImageClassSubkey([&](HKEY, const wchar_t* name) {
    std::wstring path = lmn45::platform::pnp::ImageClassDeviceKeyPath(name);
    wchar_t value[128];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"INPROC_CLSID", RRF_RT_REG_SZ, nullptr, value, &size) ==
        ERROR_SUCCESS)
      found = path;
    return !found.empty();
  });
  return found;
}

// A widget at a window's place in the sheet's client area.
void Place(QWidget* widget, HWND window, HWND sheet) {
  RECT rect{};
  GetWindowRect(window, &rect);
  POINT origin{0, 0};
  ClientToScreen(sheet, &origin);
  widget->setGeometry(rect.left - origin.x, rect.top - origin.y, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::wstring key;
  QString screenshot;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    const std::string problem = lmn45::platform::program::ValueProblem(word, argv[i + 1]);
    if ((word == "--device" || word == "--screenshot") && !problem.empty()) {
      std::fprintf(stderr, "lmn45sheethost: %s\n", problem.c_str());
      return 2;
    }
    if (word == "--device") {
      key = QString::fromLocal8Bit(argv[++i]).toStdWString();
    } else if (word == "--screenshot") {
      screenshot = QString::fromLocal8Bit(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: lmn45sheethost [--device KEY] [--screenshot PREFIX]\n");
      return 2;
    }
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int code = 0;
  {
    if (key.empty()) key = FirstDeviceKey();
    lmn45::outside::PropertySheetHost sheet;
    QWidget window;
    std::vector<QWidget*> pages;
    for (int page = 0; page < 2; ++page) pages.push_back(new QWidget(&window));
    if (key.empty() || !sheet.Load(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45cfgui.dll")) {
      std::fprintf(stderr, "lmn45sheethost: no installed scanner or no pages' library\n");
      code = 1;
    } else {
      auto* tabs = new QTabBar(&window);
      // The sheet makes its page windows in Open; the widgets behind them are set as they come.
      sheet.beforeCreate = [&](int page, HWND pageWindow) {
        SetWindowLongPtrW(pageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pages[page]));
        Place(pages[page], pageWindow, sheet.Sheet());
      };
      int created = sheet.OpenDevice(key);
      for (const std::wstring& name : sheet.Names()) tabs->addTab(QString::fromStdWString(name));
      wchar_t title[256] = {};
      GetWindowTextW(sheet.Sheet(), title, 256);
      window.setWindowTitle(QString::fromWCharArray(title));
      RECT client{};
      GetClientRect(sheet.Sheet(), &client);
      window.resize(client.right, client.bottom);
      Place(tabs, sheet.Tab(), sheet.Sheet());
      tabs->resize(tabs->width(), tabs->sizeHint().height());
      for (int page = 0; page < 2; ++page) Place(pages[page], sheet.PageWindow(page), sheet.Sheet());
      struct Button {
        int id;
        std::function<void()> pressed;
      } buttons[] = {{IDOK, [&] { sheet.PressOk(); application.quit(); }},
                     {IDCANCEL, [&] { sheet.Close(); application.quit(); }},
                     {lmn45::outside::kApplyButtonId, [&] { sheet.PressApply(); }},
                     {IDHELP, [] {}}};
      for (const Button& button : buttons) {
        wchar_t text[32] = {};
        GetWindowTextW(sheet.Button(button.id), text, 32);
        auto* push = new QPushButton(QString::fromWCharArray(text), &window);
        Place(push, sheet.Button(button.id), sheet.Sheet());
        QObject::connect(push, &QPushButton::clicked, button.pressed);
      }
      auto select = [&](int page) {
        for (int other = 0; other < 2; ++other) pages[other]->setVisible(other == page);
      };
      QObject::connect(tabs, &QTabBar::currentChanged, select);
      select(0);
      window.show();
      if (created != 2) std::fprintf(stderr, "lmn45sheethost: %d of 2 pages created\n", created);
      if (!screenshot.isEmpty()) {
        QTimer::singleShot(300, &window, [&] {
          for (int page = 0; page < 2; ++page) {
            tabs->setCurrentIndex(page);
            select(page);
            QApplication::processEvents();
            if (!window.grab().save(screenshot + QString::number(page) + QStringLiteral(".png")))
              std::fprintf(stderr, "lmn45sheethost: cannot write %s%d.png\n", qPrintable(screenshot), page);
          }
          sheet.Close();
          application.quit();
        });
      }
      code = application.exec();
      sheet.Close();
    }
  }
  CoUninitialize();
  return code;
}
