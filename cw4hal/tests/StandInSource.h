// Test support: a fresh staged root with the stand-in source LMN45.ds loaded in this process
// (the same copy the hardware module loads from the same file), its controls looked up, and
// present scanners of the model that tests plug in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/twainsource/TwainSourceControl.h"
#include "platform/base/WinTypes.h"
#include "platform/testing/TempRoot.h"

namespace cw4test {

inline constexpr wchar_t kSourcePath[] = L"C:\\Windows\\twain_32\\LMN45\\LMN45.ds";

class StandInSource {
 public:
  StandInSource();
  ~StandInSource();

  LMN45DS_RESET Reset = nullptr;
  LMN45DS_SETRESULT SetResult = nullptr;
  LMN45DS_SETTHROW SetThrow = nullptr;
  LMN45DS_SETSUPPORTEDGROUPS SetSupportedGroups = nullptr;
  LMN45DS_SETCAP SetCap = nullptr;
  LMN45DS_REFUSESET RefuseSet = nullptr;
  LMN45DS_SETANSWER SetAnswer = nullptr;
  LMN45DS_ANNOUNCE Announce = nullptr;
  LMN45DS_TRANSCRIPTSIZE TranscriptSize = nullptr;
  LMN45DS_TRANSCRIPTENTRY TranscriptEntry = nullptr;
  LMN45DS_LASTSET LastSet = nullptr;
  LMN45DS_ISOPEN IsOpen = nullptr;
  LMN45DS_SETTINGCOUNT SettingCount = nullptr;
  LMN45DS_SETTING Setting = nullptr;
  LMN45DS_RECORDED Recorded = nullptr;
  LMN45DS_SETLAYOUT SetLayout = nullptr;
  LMN45DS_SETINPUTS SetInputs = nullptr;
  LMN45DS_SETJOB SetJob = nullptr;
  LMN45DS_SETIMAGEFAILURE SetImageFailure = nullptr;
  LMN45DS_SETJPEG SetJpeg = nullptr;
  LMN45DS_SETEXTENDEDINFO SetExtendedInfo = nullptr;
  LMN45DS_SETOVERREPORT SetOverReport = nullptr;

  // How often the source was called with (dat, msg) since the last Reset.
  int Calls(TW_UINT16 dat, TW_UINT16 msg) const;
  // The bytes of the last MSG_SET container of cap.
  std::vector<BYTE> LastSetBytes(TW_UINT16 cap, TW_UINT16* conType = nullptr) const;

 private:
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  HMODULE m_module = nullptr;
};

// A present scanner of the model (in this process) with the serial given; null when refused.
std::shared_ptr<void> PlugScanner(const wchar_t* serial);

}  // namespace cw4test
