// The setting of the panels' tests: a QApplication on the offscreen platform, a fresh staged
// root with one device key, a scripted HAL object, the documents the device answers, and a
// watcher that reads and presses the modal message boxes an action shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cfgui/KXScannerQTModule.h"
#include "cfgui/tests/FakeHal.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::cfgui::testing {

inline constexpr wchar_t kGuid[] = L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}";
inline constexpr wchar_t kDeviceKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

// The one QApplication of the test program.
QApplication& App();

// Writes a string value below HKLM, creating the key.
void WriteMachineString(const std::wstring& key, const wchar_t* name, const std::wstring& value);
void WriteMachineDword(const std::wstring& key, const wchar_t* name, DWORD value);

// The device documents, with the values that a case changes.
struct DeviceValues {
  std::map<std::wstring, std::wstring> info{
      {L"SerialNumber", L"SIM0001"},      {L"FirmwareVersion", L"1.10"},   {L"DefaultFirmwareVersion", L"1.10"},
      {L"DriverVersion", L"1, 0, 0, 7"},  {L"DateOfManufacture", L"2024 01 02"}, {L"DateOfFirstScan", L"2024 02 03"},
      {L"TWAINDSVersion", L"2, 1, 0, 5"}, {L"PowerSaveTimeout", L"15"},    {L"PowerOffTimeout", L"240"},
      {L"SeparationRollerScanCount", L"1234"}, {L"RollerScanCount", L"5678"}, {L"ADFSimplexCount", L"100"},
      {L"ADFDuplexCount", L"200"},       {L"ADFMultifeedCount", L"3"},     {L"ADFJamCount", L"4"}};
  std::wstring sleepRange = L"Minimum=\"1\" Maximum=\"240\" Step=\"1\" Default=\"15\"";
  std::wstring offRange = L"Minimum=\"0\" Maximum=\"4320\" Step=\"1\" Default=\"0\"";
  std::wstring sleepValue = L"15";
  std::wstring offValue = L"240";
  std::wstring paperHandling =
      L"<Value IsCurrent=\"true\" IsDefault=\"true\">Normal</Value><Value>Fragile</Value>";
  int scanSpeedValues = 0;  // -1: no ScanSpeed element

  std::wstring Info() const;
  std::wstring Supported() const;
  std::wstring Current() const;
};

// Waits (bounded, 30 s) until a host file exists; false when it did not come.
bool WaitForFile(const std::string& path);

// A modal box seen while an action ran.
struct SeenBox {
  std::wstring title;
  std::wstring text;
  bool critical;
};

// Runs action and answers every modal message box it shows with its first button.
std::vector<SeenBox> AnswerBoxes(const std::function<void()>& action);

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Scripts the three documents from m_values (codes 4, 6, 7) and answers 8 with S_OK.
  void ScriptDocuments();
  // A new plug-in module bound to the device and the fake HAL.
  void MakeModule();
  Ui::KXScannerQTModuleConfigPanel& Form() { return *m_module->ConfigForm(); }

  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  DeviceValues m_values;
  FakeHal* m_hal = nullptr;
  QPointer<KXScannerQTModule> m_module;
};

}  // namespace lmn45::cfgui::testing
