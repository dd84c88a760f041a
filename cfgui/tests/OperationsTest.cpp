// The device operations behind the page's buttons and the document-speed combo, the firmware
// start, and the firmware-check setting written back.
#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <filesystem>
#include <fstream>

#include "cfgui/tests/PanelFixture.h"
#include "cfgui/ui_KXScannerQTModuleConfigPanel.h"
#include "cfgui/ui_KXScannerQTModuleDocPanel.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "interfaces/ZelControlCodes.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegSettings.h"
#include "platform/thread/Thread.h"

namespace lmn45::cfgui::testing {
namespace {

// Base of the tests that press a button's slot directly and then read what reached the fake HAL.
// Both helpers work on its record, which also holds the calls made while the page was built and
// those of earlier cases in the same test.
class OperationsTest : public PanelTest {
 protected:
  // The number at xpath in the last document sent with code 8 (-2: none sent, -3: no node).
  int SentNumber(const wchar_t* xpath) {
    // Takes the last document of the whole record, not of the current case. A case that expects
    // nothing to be sent must therefore compare counts instead.
    std::vector<HalCall> sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT);
    if (sets.empty()) return -2;
    MSXML6StoreSTL store;
    // A document that does not parse or has no root also gives -3.
    if (!store.ParseXML(sets.back().xmlIn.c_str()) || !store.SeekRootNode()) return -3;
    std::wstring text;
    if (!store.GetString(xpath, text)) return -3;
    return std::stoi(text);
  }
  std::vector<std::string> SequenceSince(size_t from) {
    std::vector<std::string> all = m_hal->Sequence();
    // Clamping keeps the start inside the vector, so a position past the end gives an empty
    // sequence.
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
};

using Slot = void (KXScannerQTModule::*)(bool);

// Each reset must lock the scanner, send control 19, unlock, and only then refresh the page with
// controls 6 and 4. The counter is named by an XPath in the input string, and the value sent with
// it is 0.
TEST_F(OperationsTest, CounterResetsLockResetUnlockAndRefresh) {
  const struct {
    Slot slot;
    const wchar_t* counter;
    // How often moduleSettingsHaveChanged is expected. The separation roller's reset expects no
    // signal, the other five expect one.
    int emitted;
  } cases[] = {
      {&KXScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked, L"SeparationRollerScanCount", 0},
      {&KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, L"RollerScanCount", 1},
      {&KXScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked, L"ADFSimplexCount", 1},
      {&KXScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked, L"ADFDuplexCount", 1},
      {&KXScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked, L"ADFMultifeedCount", 1},
      {&KXScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked, L"ADFJamCount", 1},
  };
  MakeModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.counter, c.counter + wcslen(c.counter)));
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    // One page serves every case, so this mark separates the calls of this case from those before
    // it.
    size_t from = m_hal->calls.size();
    std::vector<SeenBox> boxes = AnswerBoxes([&] { (m_module.data()->*c.slot)(false); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(SequenceSince(from), (std::vector<std::string>{"lock", "control 19", "unlock", "control 6", "control 4"}));
    const HalCall& lock = m_hal->calls[from];
    // The fake stores the lock's process id in code and its time-out in inValue, hence 5000 below.
    EXPECT_EQ(lock.code, static_cast<LONG>(GetCurrentProcessId()));
    EXPECT_EQ(lock.inValue, 5000u);
    const HalCall& reset = m_hal->calls[from + 1];
    EXPECT_EQ(reset.xmlIn, std::wstring(L"/ZELScanner/") + c.counter);
    EXPECT_EQ(reset.inType, VT_UI4);
    EXPECT_EQ(reset.inValue, 0u);
    EXPECT_EQ(spy.count(), c.emitted);
  }
}

// Shows where a locked operation stops. A refused lock ends it before any control or unlock. After
// a failed control the scanner is still unlocked. A failed unlock after a reset shows a box and
// skips the refresh. A failed reset shows no box and refreshes all the same, while a failed wake
// does show one.
TEST_F(OperationsTest, LockedOperationsReportBusyAndFailingLocks) {
  const struct {
    const char* name;
    Slot slot;
    // What the fake answers to the three steps, in the order in which they run.
    HRESULT lock, control, unlock;
    std::vector<std::wstring> texts;
    std::vector<std::string> sequence;
  } cases[] = {
      {"reset, busy", &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, ZELHAL_RESULT_BUSY, S_OK, S_OK,
       {L"The scanner is in use by another application."}, {"lock"}},
      {"reset, lock fails", &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, E_FAIL, S_OK, S_OK,
       {L"No connection with device"}, {"lock"}},
      {"reset, lock answers 12", &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, ZELHAL_RESULT_LLD_FAILED,
       S_OK, S_OK, {L"No connection with device"}, {"lock"}},
      {"reset, the reset fails silently", &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, S_OK, E_FAIL,
       S_OK, {}, {"lock", "control 19", "unlock", "control 6", "control 4"}},
      {"reset, unlock fails", &KXScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked, S_OK, S_OK, E_FAIL,
       {L"No connection with device"}, {"lock", "control 19", "unlock"}},
      {"sleep", &KXScannerQTModule::on_m_btnScnrCfgSleep_clicked, S_OK, S_OK, S_OK, {},
       {"lock", "control 18", "unlock"}},
      {"wake, busy", &KXScannerQTModule::on_m_btnScnrCfgWake_clicked, ZELHAL_RESULT_BUSY, S_OK, S_OK,
       {L"The scanner is in use by another application."}, {"lock"}},
      {"wake, the control fails", &KXScannerQTModule::on_m_btnScnrCfgWake_clicked, S_OK, E_FAIL, S_OK,
       {L"No connection with device"}, {"lock", "control 18", "unlock"}},
      {"sleep, a result of 12 is not examined", &KXScannerQTModule::on_m_btnScnrCfgSleep_clicked, S_OK,
       ZELHAL_RESULT_LLD_FAILED, S_OK, {}, {"lock", "control 18", "unlock"}},
  };
  MakeModule();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_hal->lockResult = c.lock;
    m_hal->unlockResult = c.unlock;
    // Both codes get the same result because a case uses just one of them: 19 for a reset, 18 for
    // sleep and wake.
    m_hal->answers[ZELHAL_CC_RESET_SCANNER_COUNTER].hr = c.control;
    m_hal->answers[ZELHAL_CC_EXEC_CONTROL].hr = c.control;
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    size_t from = m_hal->calls.size();
    std::vector<SeenBox> boxes = AnswerBoxes([&] { (m_module.data()->*c.slot)(false); });
    std::vector<std::wstring> texts;
    for (const SeenBox& box : boxes) {
      EXPECT_EQ(box.title, L"Error Occurred");
      texts.push_back(box.text);
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(SequenceSince(from), c.sequence);
    // One signal is expected in every row, even when the lock was refused.
    EXPECT_EQ(spy.count(), 1);
  }
  // Wake now needs a lock and an unlock that succeed, whatever the last row of the table left
  // behind.
  m_hal->lockResult = S_OK;
  m_hal->unlockResult = S_OK;
  size_t from = m_hal->calls.size();
  m_module->on_m_btnScnrCfgWake_clicked();
  // Has to be an assertion that ends the test, since the lines below index the record at from + 1.
  ASSERT_EQ(SequenceSince(from).size(), 3u);
  EXPECT_EQ(m_hal->calls[from + 1].xmlIn, L"//Item[@ID='Lamp1']");
  EXPECT_EQ(m_hal->calls[from + 1].inType, VT_UI4);
  EXPECT_EQ(m_hal->calls[from + 1].inValue, 1u);
}

// The sleep time may not exceed the power-off time unless power-off is 0, which means Never. The
// value just entered wins and the other one follows: sleep 30 against power-off 20 sends 30 and
// 30, and power-off 10 against sleep 15 sends 10 and 10. Against power-off 0, sleep 30 is sent and
// the 0 stays.
TEST_F(OperationsTest, TimeOutSetWithTheCrossRules) {
  const struct {
    const char* name;
    bool sleep;
    // Also decides how an entry is read. With the range 0 to 4320, an entered 14 goes out as 0 and
    // 30 as 30. When the supported settings fail, 10 and 0 go out as entered.
    std::wstring offRange;  // empty: the supported settings fail (the form's ranges stay)
    int sleepNow, offNow;  // the current document's values
    int entered;           // the spin box's value
    int sentSleep, sentOff;
  } cases[] = {
      {"power-off Never sends 0", false, L"Minimum=\"0\" Maximum=\"4320\"", 15, 240, 14, 15, 0},
      {"sleep 30 raises power-off 20", true, L"Minimum=\"0\" Maximum=\"4320\"", 15, 20, 30, 30, 30},
      {"sleep 30 leaves power-off Never", true, L"Minimum=\"0\" Maximum=\"4320\"", 15, 0, 30, 30, 0},
      {"sleep 10 leaves power-off 20", true, L"Minimum=\"0\" Maximum=\"4320\"", 15, 20, 10, 10, 20},
      {"power-off 10 lowers sleep 15", false, L"", 15, 240, 10, 10, 10},
      {"power-off 0 leaves sleep", false, L"", 15, 240, 0, 15, 0},
      {"power-off 30 leaves sleep 15", false, L"Minimum=\"0\" Maximum=\"4320\"", 15, 240, 30, 15, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_values.sleepValue = std::to_wstring(c.sleepNow);
    m_values.offValue = std::to_wstring(c.offNow);
    m_values.offRange = c.offRange;
    ScriptDocuments();
    // Comes after ScriptDocuments, so that the scripted answer does not replace the failure, and
    // before MakeModule, so that the page meets it while loading.
    if (c.offRange.empty()) m_hal->answers[ZELHAL_CC_GET_SUPPORTED] = {E_FAIL, L""};
    MakeModule();
    QSpinBox* spin = c.sleep ? Form().m_spnScnrCfgPwrSave : Form().m_spnScnrCfgPwrOff;
    spin->setValue(c.entered);
    // QSpinBox::setValue clamps to the box's range without a word. This stops a case whose number
    // the form would not accept, as the expected values below would then mean nothing.
    ASSERT_EQ(spin->value(), c.entered);
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    size_t from = m_hal->calls.size();
    std::vector<SeenBox> boxes = AnswerBoxes([&] {
      if (c.sleep) m_module->on_m_btnScnrCfgTimeoutSet_clicked();
      else m_module->on_m_btnScnrCfgOffTimeoutSet_clicked();
    });
    EXPECT_TRUE(boxes.empty());
    std::vector<std::string> sequence = SequenceSince(from);
    // Only the first two calls are fixed: the current document is read, then the changed one is
    // sent. Any calls after that are left open.
    ASSERT_GE(sequence.size(), 2u);
    EXPECT_EQ(sequence[0], "control 7");
    EXPECT_EQ(sequence[1], "control 8");
    EXPECT_EQ(SentNumber(L"//SleepTimeout/Range/Value"), c.sentSleep);
    EXPECT_EQ(SentNumber(L"//OffTimeout/Range/Value"), c.sentOff);
    EXPECT_EQ(spy.count(), 1);
    // The slot must leave its button usable for another try.
    EXPECT_TRUE((c.sleep ? Form().m_btnScnrCfgTimeoutSet : Form().m_btnScnrCfgOffTimeoutSet)->isEnabled());
  }
}

// Guards against reading the spin box through its text. In this locale the text shows other
// digits, while the document must carry a plain 30.
TEST_F(OperationsTest, TimeOutSetReadsTheValueWhateverDigitsTheLocaleShows) {
  QLocale previous;
  // Must come before MakeModule, because a widget without a locale of its own takes the default
  // one.
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  MakeModule();
  Form().m_spnScnrCfgPwrSave->setValue(30);
  EXPECT_NE(Form().m_spnScnrCfgPwrSave->cleanText(), "30") << "the locale shows its own digits";
  m_module->on_m_btnScnrCfgTimeoutSet_clicked();
  QLocale::setDefault(previous);
  EXPECT_EQ(SentNumber(L"//SleepTimeout/Range/Value"), 30);
}

// Every failure of a time-out set shows exactly one box. If the current document cannot be
// fetched, parsed or searched for the time-out, nothing is sent. If the set itself is refused, the
// document has already gone out.
TEST_F(OperationsTest, TimeOutSetFailures) {
  const struct {
    const char* name;
    LONG failing;
    HalAnswer answer;
    std::wstring text;
    // True for a refused set too, since the fake records a call before it answers.
    bool sent;
  } cases[] = {
      {"set answers busy", ZELHAL_CC_SET_CURRENT, {ZELHAL_RESULT_BUSY, L""}, L"The scanner is in use by another application.", true},
      {"set fails", ZELHAL_CC_SET_CURRENT, {E_FAIL, L""}, L"No connection with device", true},
      {"current fails", ZELHAL_CC_GET_CURRENT, {E_FAIL, L""}, L"No connection with device", false},
      {"current does not parse", ZELHAL_CC_GET_CURRENT, {S_OK, L"<Scanner>"}, L"No connection with device", false},
      {"current without the time-out", ZELHAL_CC_GET_CURRENT, {S_OK, L"<Scanner/>"}, L"No connection with device", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptDocuments();
    MakeModule();
    // Replaced only after the page is built, so loading succeeds and the failure strikes the set
    // alone. ScriptDocuments at the top of the loop puts back the answer that the previous case
    // spoiled.
    m_hal->answers[c.failing] = c.answer;
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    size_t sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT).size();
    std::vector<SeenBox> boxes = AnswerBoxes([&] { m_module->on_m_btnScnrCfgTimeoutSet_clicked(); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(m_hal->Controls(ZELHAL_CC_SET_CURRENT).size() - sets, c.sent ? 1u : 0u);
    EXPECT_EQ(spy.count(), 1) << "the signal follows whatever the result";
  }
}

// A time-out reset takes the Default attribute from the supported range and sends it like an
// entered value. A sleep default of 20 gives 20 and leaves power-off at 240; a power-off default
// of 60 leaves sleep at 15. Without the attribute nothing is sent and a box appears.
TEST_F(OperationsTest, TimeOutResetFromTheDefault) {
  const struct {
    const char* name;
    bool sleep;
    std::wstring sleepRange, offRange;
    int sentSleep, sentOff;  // -2: nothing sent
    // A reset that sends its value signals twice, one that finds no default signals once.
    int emitted;
    std::vector<std::wstring> texts;
  } cases[] = {
      {"sleep default", true, L"Minimum=\"1\" Maximum=\"240\" Default=\"20\"", L"Minimum=\"0\" Maximum=\"4320\"", 20,
       240, 2, {}},
      {"power-off default", false, L"Minimum=\"1\" Maximum=\"240\"", L"Minimum=\"0\" Maximum=\"4320\" Default=\"60\"",
       15, 60, 2, {}},
      {"no default", true, L"Minimum=\"1\" Maximum=\"240\"", L"Minimum=\"0\"", -2, -2, 1,
       {L"No connection with device"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_values.sleepRange = c.sleepRange;
    m_values.offRange = c.offRange;
    ScriptDocuments();
    MakeModule();
    size_t sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT).size();
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    std::vector<SeenBox> boxes = AnswerBoxes([&] {
      if (c.sleep) m_module->on_m_btnScnrCfgTimeoutReset_clicked();
      else m_module->on_m_btnScnrCfgOffTimeoutReset_clicked();
    });
    std::vector<std::wstring> texts;
    for (const SeenBox& box : boxes) texts.push_back(box.text);
    EXPECT_EQ(texts, c.texts);
    // SentNumber cannot serve here: the fake still holds the documents of the two earlier cases
    // and would yield their numbers instead of -2. An unchanged count proves that nothing was
    // sent.
    if (c.sentSleep == -2) {
      EXPECT_EQ(m_hal->Controls(ZELHAL_CC_SET_CURRENT).size(), sets);
    } else {
      EXPECT_EQ(SentNumber(L"//SleepTimeout/Range/Value"), c.sentSleep);
      EXPECT_EQ(SentNumber(L"//OffTimeout/Range/Value"), c.sentOff);
    }
    EXPECT_EQ(spy.count(), c.emitted);
    EXPECT_TRUE((c.sleep ? Form().m_btnScnrCfgTimeoutReset : Form().m_btnScnrCfgOffTimeoutReset)->isEnabled());
  }
}

// Index 0 stands for Normal and index 1 for Fragile. Unlike the time-outs, a failure here shows no
// box, and the signal comes only after a set that succeeded.
TEST_F(OperationsTest, DocumentSpeedSetsPaperHandling) {
  const struct {
    const char* name;
    int index;
    HRESULT supported, set;
    const wchar_t* fragileCurrent;  // null: nothing sent
    int emitted;
  } cases[] = {
      {"delicate", 1, S_OK, S_OK, L"true", 1},
      {"normal", 0, S_OK, S_OK, L"false", 1},
      {"set refused", 1, S_OK, ZELHAL_RESULT_BUSY, L"true", 0},
      {"supported settings failing", 1, E_FAIL, S_OK, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptDocuments();
    MakeModule();
    // Only the result changes and the scripted text stays, so with failing supported settings the
    // slot still receives a usable document. It must go by the HRESULT and send nothing.
    m_hal->answers[ZELHAL_CC_GET_SUPPORTED].hr = c.supported;
    m_hal->answers[ZELHAL_CC_SET_CURRENT].hr = c.set;
    QSignalSpy spy(m_module.data(), &KXScannerQTModule::moduleSettingsHaveChanged);
    size_t sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT).size();
    std::vector<SeenBox> boxes = AnswerBoxes([&] { m_module->on_m_cbxScnrDocSpeed_currentIndexChanged(c.index); });
    EXPECT_TRUE(boxes.empty());
    std::vector<HalCall> sent = m_hal->Controls(ZELHAL_CC_SET_CURRENT);
    if (c.fragileCurrent == nullptr) {
      EXPECT_EQ(sent.size(), sets);
    } else {
      ASSERT_EQ(sent.size(), sets + 1);
      MSXML6StoreSTL store;
      ASSERT_TRUE(store.ParseXML(sent.back().xmlIn.c_str()) && store.SeekRootNode());
      ASSERT_TRUE(store.SetContext(L"/.//PaperHandling/Enum/Value[.=\"Fragile\"]"));
      std::wstring current;
      ASSERT_TRUE(store.GetAttribute(L"IsCurrent", current));
      EXPECT_EQ(current, c.fragileCurrent);
      // Checking the second value as well shows that the flag moved, rather than both values being
      // marked current.
      ASSERT_TRUE(store.SetContext(L"/.//PaperHandling/Enum/Value[.=\"Normal\"]"));
      ASSERT_TRUE(store.GetAttribute(L"IsCurrent", current));
      EXPECT_EQ(current, c.index == 0 ? L"true" : L"false");
    }
    EXPECT_EQ(spy.count(), c.emitted);
  }
  // The user's choice in the combo reaches the slot; the refresh's own does not.
  ScriptDocuments();
  MakeModule();
  // Taken after the page has loaded, so the one extra set below can only come from the change in
  // the combo.
  size_t sets = m_hal->Controls(ZELHAL_CC_SET_CURRENT).size();
  m_module->DocForm()->m_cbxScnrDocSpeed->setCurrentIndex(1);
  EXPECT_EQ(m_hal->Controls(ZELHAL_CC_SET_CURRENT).size(), sets + 1);
}

// The firmware updater start and its end.
class FirmwareTest : public OperationsTest {
 protected:
  // Tells the test updater how to end: a number is its exit code, and "hang" makes it wait until
  // updater.release exists. Opening the stream truncates the file, so the latest script replaces
  // the one before.
  void Script(const char* text) { std::ofstream(m_root.Path() + "/updater.script") << text; }
  // A file that does not exist gives an empty list, which the "not started" case relies on.
  std::vector<std::string> Lines(const char* file) {
    std::ifstream in(m_root.Path() + "/" + file);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  void TearDown() override {
    // Lets a hanging updater go, then kills every recorded process, because the timed-out case
    // leaves one running. This comes before the base teardown since it still needs the files under
    // m_root.
    std::ofstream(m_root.Path() + "/updater.release") << "";
    for (const std::string& pid : Lines("updater.starts")) kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    OperationsTest::TearDown();
  }
};

// Only exit code 0 leaves the button disabled. Any other exit code, an updater that cannot be
// started and a wait that runs out all enable it again, and the running flag is down in every
// case.
TEST_F(FirmwareTest, TheUpdaterStartsWithTheSymbolicNameAndItsEndDecidesTheButton) {
  const struct {
    const char* name;
    const wchar_t* updater;
    const char* script;
    bool manualClock;
    bool enabledAfter;
    bool started;
  } cases[] = {
      {"exit 0", L"cfguitestupdater.exe", "0", false, false, true},
      {"exit 1", L"cfguitestupdater.exe", "1", false, true, true},
      {"exit -1", L"cfguitestupdater.exe", "-1", false, true, true},
      {"not started", L"missing.exe", "0", false, true, false},
      {"300 s pass", L"cfguitestupdater.exe", "hang", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the record of the previous case would satisfy the wait below and make the "not
    // started" case look like a start.
    std::filesystem::remove(m_root.Path() + "/updater.args");
    Script(c.script);
    WriteMachineString(kDeviceKey, L"FIRMWARE_UPDATER", c.updater);
    MakeModule();
    QPushButton* button = Form().m_btnUpdateFirmware;
    // Gives each case the same starting point, so a disabled button afterwards is the work of the
    // slot.
    button->setEnabled(true);
    {
      // Replaces the clock only during the click, so the 300 seconds need not really pass. The
      // scope ends before the wait for the file.
      std::optional<lmn45::platform::clock::ManualClock> clock;
      if (c.manualClock) clock.emplace();
      m_module->on_m_btnUpdateFirmware_clicked();
    }
    EXPECT_FALSE(KXScannerQTModule::IsFirmwareUpdateRunning());
    EXPECT_EQ(button->isEnabled(), c.enabledAfter);
    // A timed-out updater still runs and may not have written its record yet.
    if (c.started) {
      EXPECT_TRUE(WaitForFile(m_root.Path() + "/updater.args"));
    }
    std::vector<std::string> args = Lines("updater.args");
    if (c.started) {
      // Checked before the index below. The second line must be the device's symbolic name.
      ASSERT_EQ(args.size(), 2u);
      EXPECT_EQ(args[1], "\\\\?\\usb#vid_2f45&pid_0145#SIM0001#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    } else {
      EXPECT_TRUE(args.empty());
    }
  }
}

// The slot returns only when the updater has ended, yet it must keep the event loop turning
// meanwhile. The timer proves this and makes the second click from inside the first one's wait.
TEST_F(FirmwareTest, ASecondClickDuringTheWaitIsIgnoredAndTheHostKeepsRunning) {
  Script("hang");
  MakeModule();
  int ticks = 0;
  bool runningDuringWait = false;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Acts on the third tick only. It reads the flag and clicks while the updater still hangs, and
    // releases it last, as otherwise the wait could be over before the second click.
    if (++ticks == 3) {
      runningDuringWait = KXScannerQTModule::IsFirmwareUpdateRunning();
      m_module->on_m_btnUpdateFirmware_clicked();
      std::ofstream(m_root.Path() + "/updater.release") << "";
    }
  });
  timer.start();
  m_module->on_m_btnUpdateFirmware_clicked();
  timer.stop();
  EXPECT_GE(ticks, 3) << "the host's timer ran during the wait";
  EXPECT_TRUE(runningDuringWait);
  // The updater adds one line per start, so a second start would show here.
  EXPECT_EQ(Lines("updater.starts").size(), 1u);
  EXPECT_FALSE(Form().m_btnUpdateFirmware->isEnabled()) << "exit 0 leaves the button disabled";
}

TEST_F(FirmwareTest, TheHostDeletingThePageDuringTheWaitLeavesItUntouched) {
  // The updater fails once released, so a slot that went on would enable its deleted button.
  Script("hang 1");
  MakeModule();
  // A QPointer turns null when its object is destroyed, so it can tell that the button went with
  // the page.
  QPointer<QPushButton> button = Form().m_btnUpdateFirmware;
  std::string release = m_root.Path() + "/updater.release";
  QTimer::singleShot(10, [this, release] {
    // The page is deleted first and the updater released second, so the updater's end always finds
    // the page gone.
    delete m_module.data();
    std::ofstream(release) << "";
  });
  // Used for this one call only. The page is destroyed before the call returns, so the pointer
  // must not be followed afterwards.
  KXScannerQTModule* page = m_module.data();
  page->on_m_btnUpdateFirmware_clicked();
  EXPECT_TRUE(m_module.isNull());
  EXPECT_TRUE(button.isNull());
  EXPECT_FALSE(KXScannerQTModule::IsFirmwareUpdateRunning());
  // The process-wide flag is down again: a new page starts the updater.
  Script("0");
  MakeModule();
  m_module->on_m_btnUpdateFirmware_clicked();
  // One start from the deleted page and one from the new page. A flag left up would have kept this
  // at 1.
  EXPECT_EQ(Lines("updater.starts").size(), 2u);
}

// The firmware-check setting on a device page of a property sheet.
class NotAskingTest : public OperationsTest {
 protected:
  // The page's callback is a plain function, so the test object travels through the user pointer.
  // The values are added up, so the expected totals also require each reported change to pass 1.
  static void Changed(void* user, int value) { static_cast<NotAskingTest*>(user)->m_callbacks += value; }
  void MakePage() {
    // Deleting through the QPointer clears it and does nothing when no page exists.
    delete m_module.data();
    m_module = new KXScannerQTModule(nullptr, nullptr, this, 0, &NotAskingTest::Changed);
    QString guid = QString::fromWCharArray(kGuid);
    m_module->setGuid(guid);
    m_module->setModule_Instance(m_hal);
  }
  lmn45::registry::RegistrySettings Settings() {
    return lmn45::registry::RegistrySettings(
        L"HKEY_CURRENT_USER\\Software\\Kestrelon\\FWUpdater\\Kestrelon Lumerin N45");
  }
  int m_callbacks = 0;
};

// The stored number is richer than the check box: 0, 1 or no value mean checked, 2 means
// unchecked. Applying must therefore write only when the user's final state differs from the
// stored one, or a 1 or a missing value would be lost. Unchecking writes 2 and checking writes 0,
// but unchecking and checking again keeps the 1.
TEST_F(NotAskingTest, OnlyTheUsersChangeIsWrittenBack) {
  const struct {
    const char* name;
    int stored;  // -1: no value
    std::vector<bool> clicks;  // the box's states the user sets, in order
    int written;               // -1: no value
    bool checkedAtStart;
    int callbacks;
  } cases[] = {
      {"stored 1 kept when the box is not touched", 1, {}, 1, true, 0},
      {"no value stays absent", -1, {}, -1, true, 0},
      {"stored 2 shows unchecked and stays", 2, {}, 2, false, 0},
      {"unchecking writes 2, a refresh between", 1, {false}, 2, true, 1},
      {"checking writes 0", 2, {true}, 0, false, 1},
      {"unchecking and checking again keeps 1", 1, {false, true}, 1, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A root and a fixture of its own for each case, so that the value written by one case is not
    // found by the next, above all by the one that expects none.
    lmn45::testing::TempRoot root;
    SetUp();
    if (c.stored >= 0) Settings().SetValueDword(L"NotAsking", static_cast<DWORD>(c.stored));
    m_callbacks = 0;
    MakePage();
    EXPECT_EQ(Form().m_chkFW->isChecked(), c.checkedAtStart);
    // Filling the form must not count as a change by the user, neither in the callbacks nor in
    // what is written.
    m_module->GetScannerInfo();
    for (bool state : c.clicks) Form().m_chkFW->setChecked(state);
    // A refresh (as after a counter reset) keeps the user's pending choice.
    m_module->GetScannerInfo();
    // Returns 1 whether or not there was anything to write.
    EXPECT_EQ(m_module->ApplyChanges(), 1);
    // The fallback of -1 matches the table's mark for a missing value.
    EXPECT_EQ(Settings().ValueInt(L"NotAsking", -1), c.written);
    EXPECT_EQ(m_callbacks, c.callbacks);
    // The page was given the HAL, so it goes first. Clearing m_hal then leaves no pointer to the
    // released object behind.
    delete m_module.data();
    m_hal->Release();
    m_hal = nullptr;
  }
}

}  // namespace
}  // namespace lmn45::cfgui::testing
