// Screenshots of the updater's windows for the documentation: the downgrade offer, the error
// box of a refused write and the about box, against the fake in-process HAL in a fresh staged
// root. Usage (under an X server, e.g. xvfb-run): fwupdate_shots <folder>. The staged tree is
// that of the build the program belongs to, unless LMN45_BUILD_DIR names another.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "fwupdate/HALWrapper.h"
#include "fwupdate/KesTarvoAboutDialog.h"
#include "fwupdate/UpdaterInstance.h"
#include "fwupdate/tests/FwTestSetup.h"
#include "fwupdate/tests/GuiTestSupport.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/base/Utf.h"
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

// What the shots need from the build: false, with what is missing said, when it is not there.
bool HaveStagedTree() {
  if (std::getenv("LMN45_BUILD_DIR") == nullptr) setenv("LMN45_BUILD_DIR", FW_SHOTS_BUILD_DIR, 1);
  const std::filesystem::path stage = std::filesystem::path(std::getenv("LMN45_BUILD_DIR")) / "stage";
  const std::filesystem::path fake = stage / "drive_c/Program Files (x86)/Kestrelon/LMN45/fwtestinprochal.dll";
  std::error_code error;
  if (!std::filesystem::exists(fake, error)) {
    std::fprintf(stderr, "fwupdate_shots: %s is missing: build the target fwupdate_shots in that tree (it builds "
                 "fwtestinprochal and lmn45cfgui with it)\n", fake.c_str());
    return false;
  }
  return true;
}

int Shots(const QString& folder) {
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
    if (!wrapper.Initialize(kSymbolicName)) {
      std::fprintf(stderr, "fwupdate_shots: the fake in-process HAL did not bind: %s\n",
                   lmn45::platform::ToUtf8(wrapper.InitializeFailure()).c_str());
      CoUninitialize();
      return 1;
    }
    if (!wrapper.GetFWVersion()) {
      std::fprintf(stderr, "fwupdate_shots: the fake in-process HAL gave no firmware versions\n");
      CoUninitialize();
      return 1;
    }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fwupdate_shots <folder>\n");
    return 2;
  }
  if (!HaveStagedTree()) return 1;
  lmn45::module::DeclareProcess32Bit();
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  try {
    return Shots(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fwupdate_shots: %s\n", error.what());
    return 1;
  }
}
