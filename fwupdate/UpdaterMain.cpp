#include "fwupdate/UpdaterMain.h"

#include <QApplication>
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
char* g_qtArgv[] = {g_arg0, g_arg1, g_arg2, nullptr};
int g_qtArgc = 3;

// Stops the sink on every way out of the run.
struct SinkStop {
  ~SinkStop() { StopDiagSinkThread(); }
};

}  // namespace

bool ParseUpdaterCommandLine(int argc, char** argv, std::wstring& symbolicName, bool& trayMode) {
  trayMode = false;
  if (argc < 2 || argv[1] == nullptr) return false;
  symbolicName = lmn45::platform::FromUtf8(argv[1]);
  trayMode = argc == 3 && std::strcmp(argv[2], "1") == 0;
  return true;
}

int RunFirmwareUpdater(int argc, char** argv) {
  StartDeliverableDiagSink(L"zelfirmtool");
  SinkStop sinkStop;
  AddCommonFilesToPath(PATH_MARKER_FW_UPDATER);
  CLogClient log(LOGNAME_FW_UPDATER);

  QApplication application(g_qtArgc, g_qtArgv);
  std::wstring symbolicName;
  bool trayMode = false;
  if (!ParseUpdaterCommandLine(argc, argv, symbolicName, trayMode)) {
    LOG_ERROR_OF(log, L"There is no arguments. The symbolyc name of the scanner should be passed as argument.");
    return FW_UPDATER_EXIT_NOT_STARTED;
  }

  HANDLE semaphore = ClaimUpdaterInstance(symbolicName);
  if (!semaphore) {
    LOG_ERROR_OF(log, L"One instance of FW Updater was found.");
    return FW_UPDATER_EXIT_NOT_STARTED;
  }

  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = FW_UPDATER_EXIT_NOT_UPDATED;
  {
    CHALWrapper wrapper;
    if (!wrapper.Initialize(symbolicName)) {
      LOG_ERROR_OF(log, L"lldWrap.Initialize FAILED. Symbolic name '%s' probably is wrong.", symbolicName.c_str());
      exitCode = FW_UPDATER_EXIT_NO_SCANNER;
    } else if (!wrapper.GetFWVersion()) {
      LOG_ERROR_OF(log, L"lldWrap.GetFWVersion FAILED.");
      exitCode = FW_UPDATER_EXIT_NO_VERSION;
    } else if (!wrapper.m_bUpgrade && !wrapper.m_bDowngrade) {
      LOG_ERROR_OF(log, L"There is nothing to upgrade/downgrade.");
      exitCode = FW_UPDATER_EXIT_NOT_UPDATED;
    } else {
      zelfwupdater dialog(&wrapper, trayMode, UpdaterEventName(symbolicName));
      if (trayMode && dialog.getNotAsking() == NOTASKING_DISABLED) {
        LOG_ERROR_OF(log, L"Upgrade is disabled.");
      } else if (!wrapper.CheckSpecialCases()) {
        dialog.ShowRefusalBox();
      } else {
        dialog.SetUp();
        application.exec();
      }
      exitCode = dialog.ResultCode();
    }
    wrapper.UnInitialize();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  CloseHandle(semaphore);
  return exitCode;
}
