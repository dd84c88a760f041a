/*
 * Runs one firmware update from the command line to the exit code. RunFirmwareUpdater sets up the
 * log sink and Qt, claims the scanner for this process, then binds the HAL and reads the versions.
 * Only when an upgrade or downgrade is due does it create the dialog, whose result becomes the
 * exit code. The wrapper, COM and the semaphore are released in the reverse order of their setup.
 */
#include "fwupdate/UpdaterMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag/DiagSink.h"
#include "common/diag/DiagStarters.h"
#include "common/log/LogInterface.h"
#include "common/utils/WinUtils.h"
#include "fwupdate/FwUpdaterDefs.h"
#include "fwupdate/HALWrapper.h"
#include "fwupdate/UpdaterInstance.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/base/Utf.h"
#include "platform/com/Com.h"
#include "platform/sync/Sync.h"

namespace {

// The arguments of the application object, alive as long as it is.
char g_arg0[] = "Kestrelon";
char g_arg1[] = "-platformkes";
char g_arg2[] = "windowskes:dpiawareness=0";
// QApplication keeps references to the count and the array, so both outlive it here; the count
// leaves out the closing null. The real command line is parsed apart, so Qt does not see the
// symbolic name.
char* g_qtArgv[] = {g_arg0, g_arg1, g_arg2, nullptr};
int g_qtArgc = 3;

// Stops the sink on every way out of the run.
struct SinkStop {
  ~SinkStop() { StopDiagSinkThread(); }
};

// What the person who started the updater reads on stderr (the log has the program's own texts).
void Say(const std::wstring& text) {
  std::fprintf(stderr, "zelfirmtool: %s\n", lmn45::platform::ToUtf8(text).c_str());
}

void SayUsage() {
  std::fputs(
      "usage: zelfirmtool SYMBOLIC_NAME [1]\n"
      "  SYMBOLIC_NAME  the scanner's device interface path, the SymbolicName of its device key, e.g.\n"
      "                 \\\\?\\usb#vid_2f45&pid_0145#SERIAL#{6bdd1fc6-810f-11d0-bec7-08002be2092f}\n"
      "  1              tray mode\n"
      "exit codes: 0 written, 1 not written, 2 the write failed, 255 not started, 254 no scanner,\n"
      "253 the versions could not be read\n",
      stderr);
}

// Qt's default platform here is X11: without a display or a platform named, creating the
// application would abort the process.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

bool ParseUpdaterCommandLine(int argc, char** argv, std::wstring& symbolicName, bool& trayMode) {
  trayMode = false;
  if (argc < 2 || argv[1] == nullptr) return false;
  symbolicName = lmn45::platform::FromUtf8(argv[1]);
  // Tray mode needs "1" as the one further argument; with "1 x" argc is 4 and it stays off.
  trayMode = argc == 3 && std::strcmp(argv[2], "1") == 0;
  return true;
}

int RunFirmwareUpdater(int argc, char** argv) {
  StartDeliverableDiagSink(L"zelfirmtool");
  // Declared before the log client and the application, so it is destroyed after them and the sink
  // outlasts their last messages.
  SinkStop sinkStop;
  AddCommonFilesToPath(PATH_MARKER_FW_UPDATER);
  CLogClient log(LOGNAME_FW_UPDATER);

  if (!HasDisplay()) {
    Say(L"no display: run it under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen");
    return FW_UPDATER_EXIT_NOT_STARTED;
  }
  QApplication application(g_qtArgc, g_qtArgv);
  std::wstring symbolicName;
  bool trayMode = false;
  if (!ParseUpdaterCommandLine(argc, argv, symbolicName, trayMode)) {
    LOG_ERROR_OF(log, L"There is no arguments. The symbolyc name of the scanner should be passed as argument.");
    Say(L"the scanner's symbolic name is missing");
    SayUsage();
    return FW_UPDATER_EXIT_NOT_STARTED;
  }

  // Claimed before the HAL is touched, so a second start for the same scanner ends without
  // reaching it.
  HANDLE semaphore = ClaimUpdaterInstance(symbolicName);
  if (!semaphore) {
    LOG_ERROR_OF(log, L"One instance of FW Updater was found.");
    Say(L"an updater for this scanner runs already: it was asked to come to the front");
    return FW_UPDATER_EXIT_NOT_STARTED;
  }

  // S_FALSE, given when COM is already up on this thread, counts as success and has to be balanced
  // by CoUninitialize too.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = FW_UPDATER_EXIT_NOT_UPDATED;
  {
    // The inner block destroys the wrapper, and the dialog that points to it, before
    // CoUninitialize ends COM on this thread.
    CHALWrapper wrapper;
    if (!wrapper.Initialize(symbolicName)) {
      LOG_ERROR_OF(log, L"lldWrap.Initialize FAILED. Symbolic name '%s' probably is wrong.", symbolicName.c_str());
      Say(L"no scanner: " + wrapper.InitializeFailure());
      // An option such as --help is taken for a symbolic name: the usage says what is meant.
      if (symbolicName.rfind(L"-", 0) == 0) SayUsage();
      exitCode = FW_UPDATER_EXIT_NO_SCANNER;
    } else if (!wrapper.GetFWVersion()) {
      LOG_ERROR_OF(log, L"lldWrap.GetFWVersion FAILED.");
      Say(L"the scanner's firmware versions could not be read through its HAL");
      exitCode = FW_UPDATER_EXIT_NO_VERSION;
    } else if (!wrapper.m_bUpgrade && !wrapper.m_bDowngrade) {
      LOG_ERROR_OF(log, L"There is nothing to upgrade/downgrade.");
      Say(L"nothing to update: the scanner's firmware " + wrapper.FWVersion() + L" matches the driver's " +
          wrapper.BinVersion());
      exitCode = FW_UPDATER_EXIT_NOT_UPDATED;
    } else {
      zelfwupdater dialog(&wrapper, trayMode, UpdaterEventName(symbolicName));
      // The setting counts in tray mode only; a start without "1" goes on regardless.
      if (trayMode && dialog.getNotAsking() == NOTASKING_DISABLED) {
        LOG_ERROR_OF(log, L"Upgrade is disabled.");
        Say(L"firmware offers for this scanner are turned off (\"Do not check again\")");
      } else if (!wrapper.CheckSpecialCases()) {
        dialog.ShowRefusalBox();
      } else {
        dialog.SetUp();
        application.exec();
      }
      // Read on all three paths, so a refused or disabled run also takes its code from the dialog.
      exitCode = dialog.ResultCode();
    }
    wrapper.UnInitialize();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  // Kept to the very end: once the last handle is closed the name is gone and another updater may
  // claim the scanner.
  CloseHandle(semaphore);
  return exitCode;
}
