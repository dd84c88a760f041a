// The device page and the document-speed combo as the device's documents fill them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <fstream>

#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/registry/RegSettings.h"
#include "platform/security/TokenGroups.h"

namespace lmn45::cfgui::testing {
namespace {

using Ui::KXScannerQTModuleConfigPanel;

// Fixture for both the parameterized page cases and the two plain tests below; it adds to
// PanelTest only the clean-up of the token identity.
class PageTest : public PanelTest {
 protected:
  // The identity is set through a free function and not held by the fixture, so a case that poses
  // as another user would pass that on to the next test unless it is cleared here.
  void TearDown() override {
    lmn45::security::SetTokenIdentityForTesting(std::nullopt);
    PanelTest::TearDown();
  }
};

// One row of the page test. setup runs before the module exists and may change the device values,
// the HAL answers, the registry or the identity; check runs after the module is bound and sees the
// finished form. The name also becomes part of the test's name, so two rows must still differ once
// their punctuation is replaced by underscores.
struct PageCase {
  const char* name;
  std::function<void(PageTest&, DeviceValues&, FakeHal&)> setup;
  std::function<void(KXScannerQTModuleConfigPanel&, KXScannerQTModule&)> check;
};

void ExpectCannotTips(QSpinBox* spin, QPushButton* set, QPushButton* reset) {
  EXPECT_EQ(spin->toolTip(), "This value cannot be adjusted");
  EXPECT_EQ(set->toolTip(), "This value cannot be set");
  EXPECT_EQ(reset->toolTip(), "This value cannot be reset");
}

// Shared by the two cases that run as a user without the needed rights. The six counter resets
// carry one tip and the two firmware controls another, and being disabled is checked as well as
// the tip, since a tip alone would not stop a click.
void ExpectResetsDisabledForNonAdministrators(KXScannerQTModuleConfigPanel& ui) {
  for (QPushButton* button : {ui.m_btnScnrCfgPadCtReset, ui.m_btnScnrCfgRollerCtReset,
                              ui.m_btnScnrCfgScanHistorySimplexReset, ui.m_btnScnrCfgScanHistoryDuplexReset,
                              ui.m_btnScnrCfgMultifeedCtReset, ui.m_btnScnrCfgJamCtReset}) {
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(button->toolTip(), "You need administrative privileges to reset this counter");
  }
  EXPECT_FALSE(ui.m_chkFW->isEnabled());
  EXPECT_EQ(ui.m_chkFW->toolTip(), "You need administrative privileges to update scanner firmware");
  EXPECT_EQ(ui.m_btnUpdateFirmware->toolTip(), "You need administrative privileges to update scanner firmware");
  EXPECT_FALSE(ui.m_btnUpdateFirmware->isEnabled());
}

// Each row changes as little as possible from the defaults in DeviceValues. A jam count of "-1",
// for example, has to appear as 4294967295, the same 32 bits read as unsigned, and an erased pad
// count has to leave the placeholder "XXXX" rather than a zero.
const PageCase kPageCases[] = {
    {"the device's values", [](PageTest&, DeviceValues&, FakeHal&) {},
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule& module) {
       // This is a second read. Rows that never call GetScannerInfo still find the form filled, so
       // MakeModule alone has to be enough to fill it.
       EXPECT_TRUE(module.GetScannerInfo());
       EXPECT_EQ(ui.m_lblScnrCfgSerNumVal->text(), "SIM0001");
       EXPECT_EQ(ui.m_lblScnrCfgFwVersionVal->text(), "1.10");
       EXPECT_EQ(ui.m_lblScnrCfgDrvVersionVal->text(), "1, 0, 0, 7");
       EXPECT_EQ(ui.m_lblScnrCfgTwainVersionVal->text(), "2, 1, 0, 5");
       // The document holds two dates; this label takes DateOfFirstScan and not DateOfManufacture,
       // which is 2024 01 02.
       EXPECT_EQ(ui.m_lblScnrCfgAboutDofsVal->text(), "2024 02 03");
       EXPECT_EQ(ui.m_lblScnrCfgPadCtVal->text(), "1234");
       EXPECT_EQ(ui.m_lblScnrCfgRollerCtVal->text(), "5678");
       EXPECT_EQ(ui.m_lblScnrCfgScanHistorySimplexVal->text(), "100");
       EXPECT_EQ(ui.m_lblScnrCfgScanHistoryDuplexVal->text(), "200");
       EXPECT_EQ(ui.m_lblScnrCfgMultifeedCtVal->text(), "3");
       EXPECT_EQ(ui.m_lblScnrCfgJamCtVal->text(), "4");
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->value(), 15);
       // The maximum comes from the supported settings; the form's own is 60, as the case with
       // failing supported settings shows.
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->maximum(), 240);
       EXPECT_TRUE(ui.m_spnScnrCfgPwrSave->isEnabled());
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->toolTip(),
                 "Input the number of minutes you want the scanner to wait before it goes into sleep mode");
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->value(), 240);
       EXPECT_EQ(ui.m_btnScnrCfgOffTimeoutReset->toolTip(), "Reset to the default power off timeout");
       EXPECT_EQ(ui.m_btnScnrCfgPadCtReset->toolTip(), "Reset the scan count back to 0 after the pad has been replaced");
       EXPECT_EQ(ui.m_btnScnrCfgJamCtReset->toolTip(), "Reset the scan count to zero");
       EXPECT_TRUE(ui.m_chkFW->isChecked());
     }},
    {"a counter above 2^31 shows unsigned",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info[L"ADFJamCount"] = L"-1"; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) { EXPECT_EQ(ui.m_lblScnrCfgJamCtVal->text(), "4294967295"); }},
    {"no pad counter keeps the form's text",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info.erase(L"SeparationRollerScanCount"); },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) { EXPECT_EQ(ui.m_lblScnrCfgPadCtVal->text(), "XXXX"); }},
    {"power-off minimum 0 makes 14 the Never value",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info[L"PowerOffTimeout"] = L"0"; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // A device minimum of 0 means the scanner can stay on, but 1 to 14 are not offered. The
       // spin box therefore starts one below the lowest real time-out of 15, and the device's 0 is
       // shown as 14.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->minimum(), 14);
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->maximum(), 4320);
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->value(), 14);
       // QSpinBox shows its special text in place of number and suffix exactly when the value
       // equals the minimum, which is why Never has to sit at the minimum.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->text(), "Never");
     }},
    {"power-off minimum 10 becomes 15",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.offRange = L"Minimum=\"10\" Maximum=\"480\""; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // A device minimum of 10 is raised to 15. As 0 is not allowed by this device, there is no
       // extra step at 14 and no special text.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->minimum(), 15);
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->maximum(), 480);
       EXPECT_TRUE(ui.m_spnScnrCfgPwrOff->specialValueText().isEmpty());
     }},
    {"power-off minimum 20 stays",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.offRange = L"Minimum=\"20\""; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->minimum(), 20);
       // The range in this row has no Maximum attribute. The expected 4320 is a fallback for the
       // missing attribute and not the form's value, which is 60.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->maximum(), 4320);
     }},
    {"sleep minimum 0 shows Never for 0",
     [](PageTest&, DeviceValues& v, FakeHal&) {
       // Both values are needed: the default range starts at 1, so without the new minimum a
       // time-out of 0 would lie outside it.
       v.sleepRange = L"Minimum=\"0\" Maximum=\"240\"";
       v.info[L"PowerSaveTimeout"] = L"0";
     },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // Unlike the power-off box, the sleep box keeps 0 as its own Never value and does not move
       // it to 14.
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->value(), 0);
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->text(), "Never");
     }},
    {"no sleep time-out disables its row",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info.erase(L"PowerSaveTimeout"); },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // The supported settings still describe a sleep range here; the missing element in the
       // information document is what disables the row.
       EXPECT_FALSE(ui.m_spnScnrCfgPwrSave->isEnabled());
       EXPECT_FALSE(ui.m_lblScnrCfgPwrSave->isEnabled());
       EXPECT_FALSE(ui.m_btnScnrCfgTimeoutSet->isEnabled());
       ExpectCannotTips(ui.m_spnScnrCfgPwrSave, ui.m_btnScnrCfgTimeoutSet, ui.m_btnScnrCfgTimeoutReset);
     }},
    {"no power-off time-out hides its row",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info.erase(L"PowerOffTimeout"); },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // The list type is spelled out because the pointers have different classes and a plain
       // braced list would not deduce one. isHidden reads the widget's own flag, so it also works
       // on a form that is never shown.
       for (QWidget* widget : std::initializer_list<QWidget*>{ui.m_lblScnrCfgPwrOff, ui.m_spnScnrCfgPwrOff,
                                                             ui.m_btnScnrCfgOffTimeoutSet, ui.m_btnScnrCfgOffTimeoutReset})
         EXPECT_TRUE(widget->isHidden()) << widget->objectName().toStdString();
       EXPECT_FALSE(ui.m_spnScnrCfgPwrSave->isHidden());
     }},
    {"power-off switched off by the machine",
     [](PageTest&, DeviceValues&, FakeHal&) { WriteMachineDword(L"SOFTWARE\\Kestrelon", L"DisablePowerOff", 1); },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // The device still reports 240, so the 0 shows that the machine-wide registry value wins
       // over the device's answer.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->value(), 0);
       EXPECT_FALSE(ui.m_spnScnrCfgPwrOff->isEnabled());
       EXPECT_FALSE(ui.m_btnScnrCfgOffTimeoutReset->isEnabled());
       ExpectCannotTips(ui.m_spnScnrCfgPwrOff, ui.m_btnScnrCfgOffTimeoutSet, ui.m_btnScnrCfgOffTimeoutReset);
     }},
    {"information failing keeps the labels and still applies the rights",
     [](PageTest&, DeviceValues&, FakeHal& hal) {
       // The test body keeps this answer aside, because ScriptDocuments would otherwise replace it
       // with a good one.
       hal.answers[ZELHAL_CC_INFO] = {E_FAIL, L""};
       lmn45::security::SetTokenIdentityForTesting(lmn45::security::TokenIdentity{1000, 1000, {}});
     },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule& module) {
       EXPECT_FALSE(module.GetScannerInfo());
       EXPECT_EQ(ui.m_lblScnrCfgSerNumVal->text(), "XXXXXXXXXXXXXXXXXXXXXXX");
       // The information document is empty here, so this 15 cannot have come from its
       // PowerSaveTimeout element.
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->value(), 15);
       ExpectResetsDisabledForNonAdministrators(ui);
     }},
    {"information that does not parse",
     [](PageTest&, DeviceValues&, FakeHal& hal) { hal.answers[ZELHAL_CC_INFO] = {S_OK, L"<ZELScanner>"}; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule& module) {
       // The HAL answers S_OK, but the root element is never closed, so success of the call does
       // not suffice and the labels keep their placeholders.
       EXPECT_FALSE(module.GetScannerInfo());
       EXPECT_EQ(ui.m_lblScnrCfgFwVersionVal->text(), "X.X");
     }},
    {"supported settings failing keep the form's ranges",
     [](PageTest&, DeviceValues& v, FakeHal& hal) {
       hal.answers[ZELHAL_CC_GET_SUPPORTED] = {ZELHAL_RESULT_LLD_FAILED, L""};
       // 45 lies inside the form's own range of 0 to 60. The default of 240 would be cut to 60 by
       // the spin box and could not prove that the device's value arrived.
       v.info[L"PowerOffTimeout"] = L"45";
     },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule& module) {
       EXPECT_TRUE(module.GetScannerInfo());
       EXPECT_EQ(ui.m_spnScnrCfgPwrSave->maximum(), 60);
       // Without a device range the minimum is not moved from 0 to 14.
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->minimum(), 0);
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->maximum(), 60);
       EXPECT_EQ(ui.m_spnScnrCfgPwrOff->value(), 45);
     }},
    {"administrator without elevation",
     [](PageTest& test, DeviceValues& v, FakeHal&) {
       // Makes an update available, 1.10 against 1.20, so that the disabled button can only be due
       // to the missing rights.
       v.info[L"DefaultFirmwareVersion"] = L"1.20";
       // Opening a file does not create its directory, so this comes first. LMN45_ROOT has to be
       // set, as a string cannot be built from a null pointer.
       std::filesystem::create_directories(std::string(getenv("LMN45_ROOT")) + "/security");
       // The temporary stream is closed at the end of the statement, so the group number is in the
       // file before the module is made.
       std::ofstream(lmn45::security::AdministratorGroupsFile()) << "4711\n";
       lmn45::security::SetTokenIdentityForTesting(lmn45::security::TokenIdentity{1000, 4711, {}});
     },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule& module) {
       // Group 4711 is listed in the file, so membership is reported as 1, yet the controls stay
       // disabled: membership without elevation is not enough.
       EXPECT_EQ(module.TokenHasAdministratorsGroup(), 1);
       ExpectResetsDisabledForNonAdministrators(ui);
     }},
    {"an older firmware enables the update for an administrator",
     [](PageTest&, DeviceValues& v, FakeHal&) { v.info[L"DefaultFirmwareVersion"] = L"1.20"; },
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       // No identity is set in this row, so it relies on the default identity having administrator
       // rights.
       EXPECT_TRUE(ui.m_btnUpdateFirmware->isEnabled());
       EXPECT_EQ(ui.m_btnUpdateFirmware->toolTip(),
                 "If the scanner's firmware version is out of date, click this button to update the scanner");
     }},
    {"the same firmware leaves the update disabled",
     [](PageTest&, DeviceValues&, FakeHal&) {},
     [](KXScannerQTModuleConfigPanel& ui, KXScannerQTModule&) {
       EXPECT_FALSE(ui.m_btnUpdateFirmware->isEnabled());
       // An empty tip tells this state, versions equal at 1.10, from the one where rights are
       // missing.
       EXPECT_TRUE(ui.m_btnUpdateFirmware->toolTip().isEmpty());
     }},
};

class PageCases : public PageTest, public ::testing::WithParamInterface<PageCase> {};

// The documents are strings built in SetUp, so they must be built again after setup has changed
// m_values. That step overwrites the HAL answers, hence the failing ones are saved before it and
// put back after it, and the module is made last because it reads them.
TEST_P(PageCases, TheDevicePageShowsWhatTheDeviceSays) {
  GetParam().setup(*this, m_values, *m_hal);
  HalAnswer info = m_hal->answers[ZELHAL_CC_INFO];
  HalAnswer supported = m_hal->answers[ZELHAL_CC_GET_SUPPORTED];
  ScriptDocuments();
  // Only an answer that failed or lacks the closing tag is put back. A row that merely erases
  // PowerSaveTimeout leaves SetUp's well-formed document in info, and restoring that would undo
  // the row's change. A row that scripts a well-formed document of its own would lose it here.
  if (info.hr != S_OK || info.xml.find(L"</ZELScanner>") == std::wstring::npos) m_hal->answers[ZELHAL_CC_INFO] = info;
  // Only the result is looked at, so a supported-settings document scripted with S_OK does not
  // survive; such a change belongs in m_values.
  if (supported.hr != S_OK) m_hal->answers[ZELHAL_CC_GET_SUPPORTED] = supported;
  MakeModule();
  GetParam().check(Form(), *m_module);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageCases, ::testing::ValuesIn(kPageCases), [](const auto& info) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in these names, so "power-off minimum
  // 20 stays" becomes power_off_minimum_20_stays. The cast matters because isalnum is undefined
  // for negative char values.
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST_F(PageTest, WithoutAHalNothingChanges) {
  // Made by hand and not with MakeModule, so the module gets neither the device's GUID nor the
  // fake HAL.
  m_module = new KXScannerQTModule;
  EXPECT_FALSE(m_module->GetScannerInfo());
  EXPECT_EQ(Form().m_lblScnrCfgSerNumVal->text(), "XXXXXXXXXXXXXXXXXXXXXXX");
  m_module->UpdateDocSettings();
  EXPECT_TRUE(m_hal->calls.empty());
}

// The rows pin down some finer rules: the current value is matched with its case, so "fragile"
// selects index 0; one single scan speed disables the combo but still shows the current choice;
// and if the supported settings fail, the combo stays enabled at 0 although the current settings
// name Fragile.
TEST_F(PageTest, DocumentSpeedCombo) {
  const struct {
    const char* name;
    std::wstring paperHandling;  // empty: no current value
    // Passed on to DeviceValues, where -1 leaves the ScanSpeed element out and 0 writes it with an
    // empty list. Only the row with exactly one value expects a disabled combo because of it.
    int scanSpeedValues;
    HRESULT supported;
    bool enabled;
    int index;
  } cases[] = {
      {"normal", L"<Value IsCurrent=\"true\">Normal</Value><Value>Fragile</Value>", 0, S_OK, true, 0},
      {"fragile", L"<Value>Normal</Value><Value IsCurrent=\"true\">Fragile</Value>", -1, S_OK, true, 1},
      {"fragile in another case", L"<Value>Normal</Value><Value IsCurrent=\"true\">fragile</Value>", 2, S_OK, true, 0},
      {"one speed", L"<Value>Normal</Value><Value IsCurrent=\"true\">Fragile</Value>", 1, S_OK, false, 1},
      {"several speeds", L"<Value IsCurrent=\"true\">Normal</Value>", 3, S_OK, true, 0},
      {"no current value", L"<Value>Normal</Value>", 0, S_OK, false, 0},
      {"supported settings failing", L"<Value>Normal</Value><Value IsCurrent=\"true\">Fragile</Value>", 0, E_FAIL,
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_values.paperHandling = c.paperHandling;
    m_values.scanSpeedValues = c.scanSpeedValues;
    ScriptDocuments();
    // Has to follow ScriptDocuments, which sets this answer to S_OK in every round and so also
    // removes a failure left by an earlier row.
    if (c.supported != S_OK) m_hal->answers[ZELHAL_CC_GET_SUPPORTED] = {c.supported, L""};
    MakeModule();
    Ui::KXScannerQTModuleDocPanel& doc = *m_module->DocForm();
    // The combo's index change is connected to a slot, so selecting index 1 while filling the page
    // could send a setting back to the device. The same HAL serves all rows, so one stray call
    // would show in this and later rounds.
    size_t sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT).size();
    EXPECT_EQ(doc.m_cbxScnrDocSpeed->isEnabled(), c.enabled);
    EXPECT_EQ(doc.m_lblScnrDocSpeed->isEnabled(), c.enabled);
    EXPECT_EQ(doc.m_cbxScnrDocSpeed->currentIndex(), c.index);
    if (c.supported == S_OK && !c.enabled) {
      EXPECT_EQ(doc.m_cbxScnrDocSpeed->toolTip(), "This option cannot be changed");
    }
    if (c.supported == S_OK && c.enabled) {
      EXPECT_TRUE(doc.m_lblScnrDocSpeed->toolTip().isEmpty());
    }
    EXPECT_EQ(sets, 0u) << "the refresh sends no setting";
  }
}

}  // namespace
}  // namespace lmn45::cfgui::testing
