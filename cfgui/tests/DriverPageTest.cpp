// The driver page: HWProps.ini loaded into the boxes and written back, the WIA question, the
// preset list, the administrator rule and the combo's popup.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cfgui/CCmbBox.h"
#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_DriversConfig.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/fs/WinPath.h"
#include "platform/security/TokenGroups.h"
#include "platform/system/SystemVersion.h"

namespace lmn45::cfgui::testing {
namespace {

// A preset that the page lists: a Stream inside an ImageSource inside a DocumentSource.
// ThePresetList shows that a file without the Stream is left out.
constexpr char kPreset[] =
    "<Scanner><DocumentSources><List><Item Name=\"DocumentSource\"><ImageSources><List><Item Name=\"ImageSource\">"
    "<Streams><List><Item Name=\"Stream\"/></List></Streams></Item></List></ImageSources></Item></List>"
    "</DocumentSources></Scanner>";

int g_callbacks = 0;
// Adds the flag instead of counting calls, so a call with 0 leaves the sum alone. The sum is
// global because the page takes a plain function; SetUp clears it.
void CountChange(void*, int changed) { g_callbacks += changed; }

// Points the presets' folder into the test's temporary root and owns the page under test. A test
// writes the ini and presets, calls Open, works the boxes and reads the ini back.
class DriverPageTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied, since the setenv below may invalidate the pointer. The flag beside it tells an unset
    // variable from an empty one, so that TearDown can restore either.
    if (previous) m_previousXdg = previous;
    m_hadXdg = previous != nullptr;
    setenv("XDG_DATA_HOME", (m_root.Path() + "/xdg").c_str(), 1);
    g_callbacks = 0;
  }
  void TearDown() override {
    // The page goes before the base fixture takes down its own part. Version and identity hold for
    // the whole process, so they are put back for the next test.
    delete m_page;
    lmn45::platform::SetWindowsVersionForTesting(0);
    lmn45::security::SetTokenIdentityForTesting(std::nullopt);
    if (m_hadXdg)
      setenv("XDG_DATA_HOME", m_previousXdg.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    PanelTest::TearDown();
  }

  // A driver page bound to the device and the fake HAL, loaded.
  Ui::DriversConfig& Open() {
    // Open can be called again in a loop; the former page dies here, and a form reference from an
    // earlier call with it. The GUID and the HAL are set before the load, which depends on the
    // device they name.
    delete m_page;
    m_page = new KXScannerQTModule(nullptr, nullptr, nullptr, 1, CountChange);
    QString guid = QString::fromWCharArray(kGuid);
    m_page->setGuid(guid);
    m_page->setModule_Instance(m_hal);
    m_page->LoadDriverSettingsPage();
    return *m_page->DriversForm();
  }
  std::string IniHostPath() const {
    std::string host;
    EXPECT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\HWProps.ini", host),
              ERROR_SUCCESS);
    return host;
  }
  // Replaces the whole file. Binary mode keeps the line ends as the tests spell them, which the
  // full comparison in the apply test relies on.
  void WriteIni(const std::string& text) { std::ofstream(IniHostPath(), std::ios::binary) << text; }
  std::string ReadIni() {
    std::ifstream in(IniHostPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string PresetFolder() const { return m_root.Path() + "/xdg/Kestrelon/TWAIN/LMN45"; }
  void AddPreset(const std::string& name, const std::string& content = kPreset) {
    std::filesystem::create_directories(PresetFolder());
    std::ofstream(PresetFolder() + "/" + name, std::ios::binary) << content;
  }
  static QStringList Items(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }

  KXScannerQTModule* m_page = nullptr;
  std::string m_previousXdg;
  bool m_hadXdg = false;
};

// Runs action and answers its message boxes with the given button, recording what they said.
std::vector<SeenBox> Answer(QMessageBox::StandardButton button, const std::function<void()>& action) {
  std::vector<SeenBox> seen;
  // A message box runs its own event loop inside action, and the timer fires in that loop; this is
  // how the box can be answered while action is still waiting.
  QTimer watcher;
  watcher.setInterval(1);
  QObject::connect(&watcher, &QTimer::timeout, [&seen, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire again before a clicked box has closed; the mark keeps it from being
    // recorded and clicked twice.
    if (box == nullptr || box->property("lmn45Answered").toBool()) return;
    box->setProperty("lmn45Answered", true);
    seen.push_back({box->windowTitle().toStdWString(), box->text().toStdWString(), false});
    // The box must have the given button: without it nothing is clicked and action stays in the
    // box.
    if (QAbstractButton* answer = box->button(button)) answer->click();
  });
  watcher.start();
  action();
  watcher.stop();
  return seen;
}

// One key at a time is set and the boxes of the other eleven must stay clear, so a key wired to
// the wrong box shows up.
TEST_F(DriverPageTest, LoadsEveryKeyAbsentZeroOneAndTwo) {
  struct Key {
    const char* name;
    QCheckBox* Ui::DriversConfig::*box;
  } keys[] = {
      {"DriversSettingsLock", &Ui::DriversConfig::m_chkDriversLock},
      {"TWAIN_AutoXfer", &Ui::DriversConfig::m_chkDriversTWAINAutoXfer},
      {"TWAIN_AutoClose", &Ui::DriversConfig::m_chkDriversTWAINAutoClose},
      {"TWAIN_ForceUILess", &Ui::DriversConfig::m_chkDriversTWAINForceUILess},
      {"TWAIN_ProfileOverrides", &Ui::DriversConfig::m_chkDriversTWAINProfileOverrides},
      {"TWAIN_FailOpenNotPresent", &Ui::DriversConfig::m_chkDriversTWAINFailOpenNotPresent},
      {"TWAIN_EndUserCompression", &Ui::DriversConfig::m_chkDriversTWAINEndUserCompression},
      {"TWAIN_RememberCompression", &Ui::DriversConfig::m_chkDriversTWAINRememberCompression},
      {"TWAIN_Seq_Unsupport", &Ui::DriversConfig::m_chkDriversTWAINUnsupportedErr},
      {"TWAIN_Topmost", &Ui::DriversConfig::m_chkDriversTWAINTopmost},
      {"DEFAULT_WIA_UI", &Ui::DriversConfig::m_chkDriversDefaultWIAUI},
      {"EMULATE_WIA_1_0", &Ui::DriversConfig::m_chkDriversWIA1},
  };
  struct Value {
    const char* line;
    bool checked;
  } values[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}};
  for (const Key& key : keys) {
    for (const Value& value : values) {
      SCOPED_TRACE(std::string(key.name) + "=" + (value.line ? value.line : "(absent)"));
      std::filesystem::remove(IniHostPath());
      // The section is in small letters here and in capitals in the other tests, so the load must
      // match its name without regard to case.
      if (value.line) WriteIni(std::string("[twain]\r\n") + key.name + "=" + value.line + "\r\n");
      // Yes is given for a box that must not come: loading the WIA key checks its box without
      // putting the question.
      std::vector<SeenBox> boxes = Answer(QMessageBox::Yes, [this] { Open(); });
      EXPECT_TRUE(boxes.empty());
      Ui::DriversConfig& ui = *m_page->DriversForm();
      EXPECT_EQ((ui.*key.box)->isChecked(), value.checked);
      for (const Key& other : keys)
        if (other.box != key.box) {
          EXPECT_FALSE((ui.*other.box)->isChecked()) << other.name;
        }
    }
  }
  // The load marks the page changed: the combo's first item alone calls the host.
  std::filesystem::remove(IniHostPath());
  g_callbacks = 0;
  Open();
  EXPECT_GE(g_callbacks, 1);
  EXPECT_EQ(m_page->IsChanged(), 1);
  // isHidden looks at the widget's own flag; isVisible would be false here in any case, as the
  // page is not shown. This box is hidden although its key is loaded and written.
  EXPECT_TRUE(m_page->DriversForm()->m_chkDriversTWAINFailOpenNotPresent->isHidden());
}

TEST_F(DriverPageTest, AppliesEveryKeyInItsWrittenForm) {
  // The comment, the foreign section and the two keys already there test that an apply changes
  // values in place and adds missing keys after them.
  WriteIni("; kept\r\n[Other]\r\nX=1\r\n[TWAIN]\r\nEMULATE_WIA_1_0=2\r\nTWAIN_Topmost=1\r\n");
  Ui::DriversConfig& ui = Open();
  ui.m_chkDriversLock->setChecked(true);
  ui.m_chkDriversTWAINUnsupportedErr->setChecked(true);
  ui.m_chkDriversTWAINTopmost->setChecked(false);
  ui.m_cbxDriversProfile->setCurrentIndex(0);
  std::vector<SeenBox> boxes = Answer(QMessageBox::Ok, [this] { m_page->ApplyChanges(); });
  EXPECT_TRUE(boxes.empty());  // the loaded WIA value (2 reads as 1) is unchanged
  // The whole file is compared, so the order of the added keys counts too. The loaded 2 comes back
  // as 1, the checked box's own form, and the first combo item is written as an underscore.
  EXPECT_EQ(ReadIni(),
            "; kept\r\n[Other]\r\nX=1\r\n[TWAIN]\r\nEMULATE_WIA_1_0=1\r\nTWAIN_Topmost=0\r\nDEFAULT_WIA_UI=0\r\n"
            "TWAIN_AutoXfer=0\r\nTWAIN_AutoClose=0\r\nTWAIN_ForceUILess=0\r\nTWAIN_ProfileOverrides=0\r\n"
            "TWAIN_EndUserCompression=0\r\nTWAIN_RememberCompression=0\r\nTWAIN_FailOpenNotPresent=0\r\n"
            "DriversSettingsLock=1\r\nTWAIN_Seq_Unsupport=1\r\nDriversProfile=_\r\n");
  // Every apply writes again, the changed flag stays.
  std::filesystem::remove(IniHostPath());
  m_page->ApplyChanges();
  EXPECT_NE(ReadIni().find("DriversProfile=_\r\n"), std::string::npos);
}

TEST_F(DriverPageTest, TheWiaQuestion) {
  // In the last case the box is hidden but click still works from code: the question comes and the
  // box is checked, yet the apply writes 0 and asks for no power cycle.
  struct Case {
    const char* name;
    DWORD major;
    QMessageBox::StandardButton answer;
    bool checkedAfter;
    const char* written;
    size_t questions;  // at the click, then at the apply
    size_t powerCycle;
  } cases[] = {
      {"yes", 10, QMessageBox::Yes, true, "EMULATE_WIA_1_0=1", 1, 1},
      {"no", 10, QMessageBox::No, false, "EMULATE_WIA_1_0=0", 1, 0},
      {"before 6.0", 5, QMessageBox::Yes, true, "EMULATE_WIA_1_0=0", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(IniHostPath());
    lmn45::platform::SetWindowsVersionForTesting(c.major, 1);
    Ui::DriversConfig& ui = Open();
    EXPECT_EQ(ui.m_chkDriversWIA1->isHidden(), c.major < 6);
    int before = g_callbacks;
    std::vector<SeenBox> asked = Answer(c.answer, [&ui] { ui.m_chkDriversWIA1->click(); });
    ASSERT_EQ(asked.size(), c.questions);
    EXPECT_EQ(asked[0].title, L"Attention!");
    EXPECT_EQ(asked[0].text, L"This will change WIA driver behaviour. Do you want to continue?");
    EXPECT_EQ(ui.m_chkDriversWIA1->isChecked(), c.checkedAfter);
    // The callback adds up flags, so a Yes gives 1, while a No, which leaves the box unchecked,
    // gives 0.
    EXPECT_EQ(g_callbacks - before, c.answer == QMessageBox::Yes ? 1 : 0);
    for (int apply = 0; apply < 2; ++apply) {
      std::vector<SeenBox> told = Answer(QMessageBox::Ok, [this] { m_page->ApplyChanges(); });
      ASSERT_EQ(told.size(), c.powerCycle);  // asked again at every apply
      if (!told.empty()) {
        EXPECT_EQ(told[0].text, L"Power cycle the scanner and click OK.");
      }
    }
    EXPECT_NE(ReadIni().find(c.written), std::string::npos);
  }
}

TEST_F(DriverPageTest, ThePresetList) {
  // The first three are listed, by name without the .xml: "Photo" needs no extension and
  // "Two.dots.xml" loses the last part alone. The others are left out for different reasons:
  // content that does not parse, no Stream, the LastUsed prefix, a line break or question mark in
  // the name, a link, a folder.
  AddPreset("Office.xml");
  AddPreset("Photo");
  AddPreset("Two.dots.xml");
  AddPreset("Broken.xml", "<Scanner>");
  AddPreset("NoStream.xml", "<Scanner><DocumentSources/></Scanner>");
  AddPreset("LastUsedOffice.xml");
  AddPreset("Line\nBreak.xml");
  AddPreset("Why?.xml");
  std::filesystem::create_symlink(PresetFolder() + "/Office.xml", PresetFolder() + "/Linked.xml");
  std::filesystem::create_directories(PresetFolder() + "/Folder.xml");
  Ui::DriversConfig& ui = Open();
  QStringList items = Items(ui.m_cbxDriversProfile);
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items[0], "Default settings");
  EXPECT_EQ(items[1], "Last used settings");
  // The two fixed items keep their places; the rest is sorted because the order of a directory
  // listing is not fixed.
  QStringList presets = items.mid(2);
  presets.sort();
  EXPECT_EQ(presets, (QStringList{"Office", "Photo", "Two.dots"}));

  struct Case {
    const char* name;
    const char* line;  // DriversProfile line, null: none
    QString selected;
  } cases[] = {
      {"underscore", "DriversProfile=_", "Default settings"},
      {"empty", "DriversProfile=", "Last used settings"},
      {"missing", nullptr, "Last used settings"},
      {"matching", "DriversProfile=Two.dots", "Two.dots"},
      {"matching needs the case", "DriversProfile=office", "Last used settings"},
      {"unmatched", "DriversProfile=Elsewhere", "Last used settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(std::string("[TWAIN]\r\n") + (c.line ? std::string(c.line) + "\r\n" : ""));
    EXPECT_EQ(Open().m_cbxDriversProfile->currentText(), c.selected);
  }
}

TEST_F(DriverPageTest, TheStoredPresetSurvivesOkWhenThisUserLacksIt) {
  // What counts is the item selected at the apply, not whether it was touched: staying on or
  // returning to "Last used settings" keeps the stored name this user has no file for, and another
  // item replaces it.
  struct Case {
    const char* name;
    std::function<void(Ui::DriversConfig&)> act;
    const char* written;
  } cases[] = {
      {"untouched", [](Ui::DriversConfig&) {}, "DriversProfile=Colleague's preset\r\n"},
      {"another item picked", [](Ui::DriversConfig& ui) { ui.m_cbxDriversProfile->setCurrentIndex(0); },
       "DriversProfile=_\r\n"},
      {"picked and put back", [](Ui::DriversConfig& ui) {
         ui.m_cbxDriversProfile->setCurrentIndex(2);
         ui.m_cbxDriversProfile->setCurrentIndex(1);
       }, "DriversProfile=Colleague's preset\r\n"},
  };
  AddPreset("Mine.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni("[TWAIN]\r\nDriversProfile=Colleague's preset\r\n");
    Ui::DriversConfig& ui = Open();
    EXPECT_EQ(ui.m_cbxDriversProfile->currentText(), "Last used settings");
    c.act(ui);
    m_page->ApplyChanges();
    EXPECT_NE(ReadIni().find(c.written), std::string::npos) << ReadIni();
  }
}

TEST_F(DriverPageTest, WithoutADeviceKeyThePageIsDisabledAndWritesNothing) {
  // An empty model takes away the page's device. The path below is then the ini's path without the
  // model folder, where a write for no device would land.
  WriteMachineString(kDeviceKey, L"HAL_MODEL", L"");
  std::string makersIni;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(L"C:\\Program Files (x86)\\Kestrelon\\HWProps.ini", makersIni),
            ERROR_SUCCESS);
  Ui::DriversConfig& ui = Open();
  for (QWidget* option : std::initializer_list<QWidget*>{ui.m_chkDriversLock, ui.m_cbxDriversProfile,
                                                          ui.m_chkDriversTWAINAutoXfer, ui.m_chkDriversWIA1})
    EXPECT_FALSE(option->isEnabled()) << option->objectName().toStdString();
  EXPECT_EQ(ui.m_cbxDriversProfile->count(), 0);
  // setChecked works on a disabled box, so there is a change that the apply could write.
  ui.m_chkDriversLock->setChecked(true);
  m_page->ApplyDriverSettingsPage();
  EXPECT_FALSE(std::filesystem::exists(makersIni));
  EXPECT_FALSE(std::filesystem::exists(m_root.Path() + "/xdg/Kestrelon/TWAIN"));
}

TEST_F(DriverPageTest, AutoTransferFollowsTheMediaSensor) {
  // A sensor of another type does not count, and the box is hidden. Where the device gives no
  // document at all, the box stays visible but disabled.
  struct Case {
    const char* name;
    HalAnswer supported;
    bool combined;
    bool visible;
    bool enabled;
  } cases[] = {
      {"media sensor", {S_OK, L"<Scanner><Indicators><List><Item Name=\"Sensor\" Type=\"Media\"/></List></Indicators></Scanner>"},
       false, true, true},
      {"combined device", {S_OK, L"<Scanner/>"}, true, true, true},
      {"neither", {S_OK, L"<Scanner><Item Name=\"Sensor\" Type=\"Cover\"/></Scanner>"}, false, false, false},
      {"no supported document", {E_FAIL, L""}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_hal->answers[ZELHAL_CC_GET_SUPPORTED] = c.supported;
    WriteMachineString(kDeviceKey, L"CombineWith", c.combined ? L"0001" : L"");
    Ui::DriversConfig& ui = Open();
    EXPECT_EQ(!ui.m_chkDriversTWAINAutoXfer->isHidden(), c.visible);
    EXPECT_EQ(ui.m_chkDriversTWAINAutoXfer->isEnabled(), c.enabled);
  }
}

TEST_F(DriverPageTest, TheAdministratorRule) {
  std::filesystem::create_directories(m_root.Path() + "/security");
  // Makes 4711 an administrators' group, so the second identity below is an administrator without
  // elevation, while the third belongs to no such group. The folder comes first, as a stream
  // creates none.
  std::ofstream(lmn45::security::AdministratorGroupsFile()) << "4711\n";
  struct Case {
    const char* name;
    std::optional<lmn45::security::TokenIdentity> identity;
    bool enabled;
    QString tip;
  } cases[] = {
      {"elevated administrator", lmn45::security::TokenIdentity{0, 0, {}}, true,
       "Select to prevent the interface options from being changed by a user."},
      {"administrator without elevation", lmn45::security::TokenIdentity{1000, 4711, {}}, false,
       "This option can only be changed when the scanner properties windows are opened from the Windows Control "
       "Panel."},
      {"user", lmn45::security::TokenIdentity{1000, 1000, {}}, false,
       "You need administrative privileges to change this setting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lmn45::security::SetTokenIdentityForTesting(c.identity);
    // A 1, because it differs from what an unchecked box writes: the search after the apply then
    // proves that the value was loaded.
    WriteIni("[TWAIN]\r\nTWAIN_AutoClose=1\r\n");
    Ui::DriversConfig& ui = Open();
    EXPECT_EQ(ui.m_chkDriversLock->toolTip(), c.tip);
    for (QWidget* option : m_page->findChildren<QWidget*>()) {
      if (qobject_cast<QCheckBox*>(option) == nullptr && qobject_cast<QComboBox*>(option) == nullptr) continue;
      // Automatic transfer depends on the media sensor as well, so the rights alone do not settle
      // whether it is enabled; without them it must be disabled like the rest.
      if (option == ui.m_chkDriversTWAINAutoXfer && c.enabled) continue;
      EXPECT_EQ(option->isEnabled(), c.enabled) << option->objectName().toStdString();
      if (!c.enabled) {
        EXPECT_EQ(option->toolTip(), c.tip) << option->objectName().toStdString();
      }
    }
    // A user's apply writes the values as loaded.
    std::filesystem::remove(IniHostPath());
    m_page->ApplyChanges();
    EXPECT_NE(ReadIni().find("TWAIN_AutoClose=1\r\n"), std::string::npos);
  }
}

TEST_F(DriverPageTest, ThePopupOpensUnderTheCombo) {
  AddPreset("Office.xml");
  Ui::DriversConfig& ui = Open();
  // Away from the origin, so that global and local positions differ and a popup placed by local
  // ones fails.
  m_page->move(40, 30);
  m_page->show();
  ui.m_cbxDriversProfile->showPopup();
  auto* popup = ui.m_cbxDriversProfile->findChild<QFrame*>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->pos(), ui.m_cbxDriversProfile->mapToGlobal(QPoint(0, ui.m_cbxDriversProfile->height())));
  ui.m_cbxDriversProfile->hidePopup();
}

}  // namespace
}  // namespace lmn45::cfgui::testing
