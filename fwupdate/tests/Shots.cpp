// Screenshots of the updater's windows for the documentation: the downgrade offer, the error
// box of a refused write and the about box, against the fake in-process HAL in a fresh staged
// root. Usage (under an X server, e.g. xvfb-run): fwupdate_shots <folder>.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "fwupdate/HALWrapper.h"
#include "fwupdate/KesTarvoAboutDialog.h"
#include "fwupdate/UpdaterInstance.h"
#include "fwupdate/tests/FwTestSetup.h"
#include "fwupdate/tests/GuiTestSupport.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/com/Com.h"
#include "platform/module/ProcessBits.h"
#include "ui_zelfwupdater.h"

using namespace lmn45::fwupdate::testing;

namespace {

bool Shoot(QWidget* window, const QString& file) {
  RunEventsUntil([] { return false; }, 100);  // let the window paint
  QPixmap shot = window->screen()->grabWindow(window->winId());
  bool saved = shot.save(file, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fwupdate_shots <folder>\n");
    return 2;
  }
  lmn45::module::DeclareProcess32Bit();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RegisterFakeHal();
  DeviceKey key;
  key.configUi = L"lmn45cfgui.dll";
  AddDeviceKey(key);
  Script(L"6", {SupportedAnswer(L"1a05", L"0.12")});
  Script(L"22", {L"C"});
  bool ok = true;
  {
    CHALWrapper wrapper;
    if (!wrapper.Initialize(kSymbolicName) || !wrapper.GetFWVersion()) return 1;
    zelfwupdater dialog(&wrapper, false, UpdaterEventName(kSymbolicName));
    dialog.SetUp();
    ok = Shoot(&dialog, folder + "/fw-offer.png") && ok;

    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible()) continue;
        watcher.stop();
        ok = Shoot(box, folder + "/fw-error.png") && ok;
        box->done(QMessageBox::Ok);
      }
    });
    watcher.start(20);
    dialog.Form()->m_btnUpdateYes->click();

    if (dialog.AboutDialog()) {
      dialog.aboutAction();
      ok = Shoot(dialog.AboutDialog(), folder + "/fw-about.png") && ok;
    } else {
      std::printf("no configuration plug-in staged: no about box\n");
    }
  }
  CoUninitialize();
  return ok ? 0 : 1;
}
