// The update dialog against the fake in-process HAL: the offer's texts, the outcomes of Yes,
// the countdown during the write, the NotAsking value, tray mode and its slots, the refusal box.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>
#include <memory>

#include "fwupdate/FwUpdaterDefs.h"
#include "fwupdate/HALWrapper.h"
#include "fwupdate/KesTarvoAboutDialog.h"
#include "fwupdate/UpdaterInstance.h"
#include "fwupdate/tests/FwTestSetup.h"
#include "fwupdate/tests/GuiTestSupport.h"
#include "fwupdate/zelfwupdater.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Thread.h"
#include "ui_zelfwupdater.h"

namespace lmn45::fwupdate::testing {
namespace {

// Runs the real update dialog in the test process while a scripted HAL plays the scanner.
// Versions() scripts the answer to control 6 and has a wrapper read it, Make() builds a dialog on
// that wrapper, and SetUp() presents the offer; the calls have to come in this order. Yes then
// leads to the scripted "Lock" and to control 22, the firmware write. Results are read from the
// label, the message boxes caught by BoxWatcher, the result code, the stored NotAsking value and
// the HAL's call record. That record and the stored value last through a whole test, so later
// blocks build on earlier ones.
const QString kReboot = "\n\nPlease reboot your computer, turn your scanner off then back on again, and try again.";
const QString kSuccess =
    "The scanner's firmware version has been successfully changed. Power cycle the scanner to complete this process. "
    "Do not attempt to scan until after you have power cycled the scanner.";
const QString kWarning =
    "\n\nDisconnecting or powering off the scanner during this process may cause the scanner to stop working.";

// The fixture owns the wrapper and each dialog gets only a raw pointer to it. Calling Versions()
// again destroys the former wrapper, so a dialog built on it should be gone by then; the loops
// ensure this by creating the dialog inside the pass.
class Dialog : public FwTest {
 protected:
  // A bound wrapper that has read the versions the fake answers.
  void Versions(const wchar_t* scanner, const wchar_t* driver, int updateTime = 0) {
    // One answer is enough however often control 6 is called, because the HAL repeats its last
    // answer.
    Script(L"6", {SupportedAnswer(scanner, driver, L"Kestrelon Lumerin N45", updateTime)});
    m_wrapper = std::make_unique<CHALWrapper>();
    ASSERT_TRUE(m_wrapper->Initialize(kSymbolicName));
    ASSERT_TRUE(m_wrapper->GetFWVersion());
  }
  // The type parameter lets a test put a subclass with the same constructor in place of the
  // dialog, as FailingWaitDialog does.
  template <class D = zelfwupdater>
  std::unique_ptr<D> Make(bool trayMode = false) {
    // The event name comes from the symbolic name alone, so a test can compute the same name and
    // signal this dialog as a second start would.
    return std::make_unique<D>(m_wrapper.get(), trayMode, UpdaterEventName(kSymbolicName));
  }
  std::unique_ptr<CHALWrapper> m_wrapper;
};

TEST_F(Dialog, OfferTextsAndCheckBox) {
  // These two version pairs return throughout the tests: 1a02 against 1.05 is an upgrade, 1a05
  // against 0.12 a downgrade. Only the downgrade offers the check box.
  const struct {
    const wchar_t* scanner;
    const wchar_t* driver;
    QString text;
    bool checkBoxShown;
  } cases[] = {
      {L"1a02", L"1.05",
       "The scanner's firmware version is 1a02. We recommend you use version 1.05. Would you like to update the scanner "
       "to version 1.05 now?" + kWarning,
       false},
      {L"1a05", L"0.12",
       "Version conflict. The scanner's firmware version (1a05) is newer than the version (0.12) provided with the "
       "scanner driver. Do you want to change the scanner's firmware version anyway?" + kWarning,
       true},
  };
  for (const auto& c : cases) {
    Versions(c.scanner, c.driver);
    auto dialog = Make();
    dialog->SetUp();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Form()->labelText->text(), c.text);
    EXPECT_EQ(dialog->width(), 402);
    // The label wraps, so the height needed depends on the width; it is asked for the fixed width
    // of 402 and the window must be at least that high.
    EXPECT_GE(dialog->height(), dialog->layout()->totalHeightForWidth(402)) << "the whole text shows";
    EXPECT_EQ(dialog->windowTitle(), QString::fromStdWString(kFriendlyName));
    EXPECT_EQ(dialog->Form()->m_btnUpdateYes->text(), "Yes");
    EXPECT_EQ(dialog->Form()->m_btnUpdateNo->text(), "No");
    EXPECT_EQ(dialog->Form()->checkBoxDownGrade->isVisible(), c.checkBoxShown);
    EXPECT_EQ(dialog->Form()->checkBoxDownGrade->isEnabled(), c.checkBoxShown);
    EXPECT_EQ(dialog->AboutDialog(), nullptr) << "no configuration plug-in, no about box";
    EXPECT_EQ(dialog->WindowPicture(), nullptr);
    // 1 is the code before anything was written, and No leaves it so; the write turns it into 0 on
    // success or 2 on failure.
    EXPECT_EQ(dialog->ResultCode(), 1);
    dialog->on_m_btnUpdateNo_clicked();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->ResultCode(), 1);
  }
}

TEST_F(Dialog, YesReportsTheOutcomeOfTheWrite) {
  const struct {
    const char* name;
    // HRESULTs in hexadecimal: "AA" is 170 and "C" is 12, both positive, so SUCCEEDED() would
    // accept them. The cases expect a failure all the same, which means that the sign of the
    // answer cannot decide the outcome.
    std::wstring lock, write;
    QMessageBox::Icon icon;
    QString text;
    int resultCode;
  } cases[] = {
      {"scanner busy", L"AA", L"0", QMessageBox::Critical, "Unknown error occured." + kReboot, 2},
      {"write refused without a result", L"0", L"C", QMessageBox::Critical, "Unknown error occured." + kReboot, 2},
      {"write refused with a result", L"0",
       L"80004005 <Result><ErrorCode>32778</ErrorCode><Description>The LLD does not implement this.</Description></Result>",
       QMessageBox::Critical, "The LLD does not implement this." + kReboot, 2},
      {"written", L"0", L"0", QMessageBox::Information, kSuccess, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Versions(L"1a05", L"0.12");
    Script(L"Lock", {c.lock});
    // The HAL's answer may carry a Result document; its Description then replaces the general
    // error text, while the reboot advice follows in both cases.
    Script(L"22", {c.write});
    auto dialog = Make();
    dialog->SetUp();
    // The watcher has to exist before the click, because the message box opens and closes within
    // it.
    BoxWatcher watcher;
    dialog->Form()->m_btnUpdateYes->click();
    ASSERT_EQ(watcher.Boxes().size(), 1);
    EXPECT_EQ(watcher.Boxes()[0].icon, c.icon);
    EXPECT_EQ(watcher.Boxes()[0].title, QString::fromStdWString(kFriendlyName));
    EXPECT_EQ(watcher.Boxes()[0].text, c.text);
    EXPECT_EQ(dialog->ResultCode(), c.resultCode);
    EXPECT_FALSE(dialog->isVisible());
    // The Yes button stays disabled after the attempt, even a failed one, so the same dialog
    // cannot start a second write by a click.
    EXPECT_FALSE(dialog->Form()->m_btnUpdateYes->isEnabled());
    EXPECT_FALSE(dialog->CountdownTimer()->isActive());
  }
}

TEST_F(Dialog, TheCountdownRunsDuringTheWrite) {
  const struct {
    int updateTime;
    QStringList seen;  // the label's texts while the write runs, before and after one tick
  } cases[] = {
      {5,
       {zelfwupdater::ModifyingText() + "\nTime remaining: 5 second",
        zelfwupdater::ModifyingText() + "\nTime remaining: 4 second"}},
      {0, {zelfwupdater::ModifyingText(), zelfwupdater::ModifyingText()}},
  };
  for (const auto& c : cases) {
    Versions(L"1a02", L"1.05", c.updateTime);
    // "WAIT 0" holds the write inside the HAL until the event is set and then answers S_OK, which
    // gives the test a stable moment to look at the label.
    Script(L"22", {L"WAIT 0"});
    // The event exists before the write starts and is manual-reset: once set it stays set, so the
    // HAL gets through even if it reaches its wait after SetEvent().
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kFakeHalRelease);
    ASSERT_NE(release, nullptr);
    auto dialog = Make();
    dialog->SetUp();
    QStringList seen;
    bool timerRan = false;
    BoxWatcher watcher([&] {
      // The callback may run many times, also before the write and when the final box is open. It
      // acts only on the modifying text and only until two texts are noted.
      if (seen.size() >= 2 || !dialog->Form()->labelText->text().startsWith(zelfwupdater::ModifyingText())) return;
      seen << dialog->Form()->labelText->text();
      timerRan = dialog->CountdownTimer()->isActive() && dialog->CountdownTimer()->interval() == 1000;
      // The tick is called directly instead of waiting a second for it. With an update time of 5
      // the texts are "5 second" and then "4 second"; with 0 there is no countdown, so the plain
      // text is noted twice.
      if (c.updateTime) dialog->slotTimerElapsed();
      seen << dialog->Form()->labelText->text();
      SetEvent(release);
    });
    dialog->on_m_btnUpdateYes_clicked();
    // When the last handle is closed the named event disappears, so the next pass starts with a
    // new one that is not set.
    CloseHandle(release);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(timerRan, c.updateTime != 0);
    ASSERT_EQ(watcher.Boxes().size(), 1);
    EXPECT_EQ(watcher.Boxes()[0].text, kSuccess);
    EXPECT_EQ(dialog->ResultCode(), 0);
  }
}

TEST_F(Dialog, TheCountdownStopsAtZero) {
  Versions(L"1a02", L"1.05", 1);
  auto dialog = Make();
  // No write runs in this test, so the timer is started by hand to give the slot something to
  // stop.
  dialog->CountdownTimer()->start(1000);
  // From 1 second, the first tick reaches 0 and the second must neither show -1 nor leave the
  // timer running.
  for (int tick = 0; tick < 2; ++tick) dialog->slotTimerElapsed();
  EXPECT_FALSE(dialog->CountdownTimer()->isActive());
  EXPECT_EQ(dialog->Form()->labelText->text(), zelfwupdater::ModifyingText() + "\nTime remaining: 0 second");
}

TEST_F(Dialog, NotAskingIsStoredOnlyForADowngradeAndClosesTheNextOne) {
  // A downgrade with "Do not ask me again" checked stores 1 and writes.
  Versions(L"1a05", L"0.12");
  {
    auto dialog = Make();
    dialog->SetUp();
    dialog->Form()->checkBoxDownGrade->setChecked(true);
    BoxWatcher watcher;
    dialog->on_m_btnUpdateYes_clicked();
    EXPECT_EQ(StoredNotAsking(), NOTASKING_NO_PROMPT);
    EXPECT_EQ(CountCalls(L"Control 22"), 1);
  }
  // The next downgrade offer closes itself without a write.
  {
    auto dialog = Make();
    // A new dialog reads the value that the block before stored, so the order of these blocks
    // matters.
    EXPECT_EQ(dialog->getNotAsking(), NOTASKING_NO_PROMPT);
    dialog->SetUp();
    EXPECT_FALSE(dialog->Form()->checkBoxDownGrade->isVisible());
    // The closing happens through the event loop and not within SetUp(), so events have to be
    // processed before the dialog is hidden.
    EXPECT_TRUE(RunEventsUntil([&] { return !dialog->isVisible(); })) << "the offer closes itself";
    // The dialog result and the exit code are separate: the dialog counts as accepted although
    // nothing was written and the code stays 1.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->ResultCode(), 1);
    EXPECT_EQ(CountCalls(L"Control 22"), 1);
  }
  // An upgrade never shows the check box, so a checked one stores nothing.
  StoreNotAsking(0);
  Versions(L"1a02", L"1.05");
  {
    auto dialog = Make();
    dialog->SetUp();
    // Code can check the hidden box although a user cannot; this proves that the kind of offer
    // decides about storing, not the box alone.
    dialog->Form()->checkBoxDownGrade->setChecked(true);
    BoxWatcher watcher;
    dialog->on_m_btnUpdateYes_clicked();
    EXPECT_EQ(StoredNotAsking(), 0);
    // The record still holds the write of the first block, so 2 means that the upgrade added one.
    EXPECT_EQ(CountCalls(L"Control 22"), 2);
  }
}

TEST_F(Dialog, NotAskingReadsAsNumberOrZero) {
  Versions(L"1a05", L"0.12");
  auto dialog = Make();
  EXPECT_EQ(dialog->getNotAsking(), 0) << "absent";
  dialog->setNotAsking(2);
  EXPECT_EQ(StoredNotAsking(), 2);
  EXPECT_EQ(dialog->getNotAsking(), 2);
}

TEST_F(Dialog, TrayModeAndItsSlots) {
  Versions(L"1a02", L"1.05");
  auto dialog = Make(true);
  dialog->SetUp();
  EXPECT_FALSE(dialog->isVisible()) << "the dialog waits behind the tray icon";
  ASSERT_NE(dialog->TrayIcon(), nullptr);
  EXPECT_TRUE(dialog->TrayIcon()->isVisible());
  EXPECT_TRUE(dialog->TrayIcon()->icon().isNull()) << "no plug-in, no tray picture";
  EXPECT_EQ(dialog->TrayIcon()->toolTip(), "The scanner's firmware version is 1a02. We recommend you use version 1.05.");
  EXPECT_EQ(dialog->TrayIcon()->contextMenu(), dialog->TrayMenu());
  QStringList actions;
  // A separator has no text of its own and is written as "-" to make its place visible in the
  // comparison. The positions in this list are the indexes used to trigger the actions below.
  for (QAction* action : dialog->TrayMenu()->actions()) actions << (action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(actions, QStringList({"&Update Firmware", "&Do not check again", "&About", "-", "&Exit"}));
  EXPECT_TRUE(dialog->ShowTimer()->isActive());
  // Once a second the dialog looks for the signal of a second start, so it can take up to about
  // that long to appear.
  EXPECT_EQ(dialog->ShowTimer()->interval(), 1000);

  // Each step begins with a hidden dialog, because the loop ends with No. "shown" tells whether
  // the action alone must bring the dialog up.
  const struct {
    const char* name;
    std::function<void()> act;
    bool shown;
  } steps[] = {
      {"click", [&] { dialog->iconActivated(QSystemTrayIcon::Trigger); }, true},
      {"double click", [&] { dialog->iconActivated(QSystemTrayIcon::DoubleClick); }, true},
      {"middle click", [&] { dialog->iconActivated(QSystemTrayIcon::MiddleClick); }, false},
      {"context menu", [&] { dialog->iconActivated(QSystemTrayIcon::Context); }, false},
      {"balloon clicked", [&] { emit dialog->TrayIcon()->messageClicked(); }, true},
      {"Update Firmware", [&] { dialog->TrayMenu()->actions()[0]->trigger(); }, true},
      {"About without a plug-in", [&] { dialog->TrayMenu()->actions()[2]->trigger(); }, false},
      {"show timer, no signal", [&] { dialog->slotTimerShowElapsed(); }, false},
      {"show timer after a second start",
       [&] {
         // Sets the event as a second program start would; the slot called next has to notice it.
         // The step before it runs the same slot without a signal and must show nothing.
         ASSERT_TRUE(SignalRunningUpdater(UpdaterEventName(kSymbolicName)));
         dialog->slotTimerShowElapsed();
       },
       true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(dialog->isVisible(), step.shown);
    dialog->on_m_btnUpdateNo_clicked();
    EXPECT_FALSE(dialog->isVisible()) << "No hides the dialog in tray mode";
    EXPECT_TRUE(dialog->TrayIcon()->isVisible()) << "the tray stays";
    EXPECT_EQ(dialog->ResultCode(), 1);
  }
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint) << "a second start brings it to the front";

  // "Do not check again" comes last because it rejects the dialog for good, whereas No leaves the
  // tray icon in use.
  dialog->TrayMenu()->actions()[1]->trigger();
  EXPECT_EQ(StoredNotAsking(), NOTASKING_DISABLED);
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(Dialog, PicturesAndAboutBoxFromTheConfigurationPlugin) {
  DeviceKey key;
  key.configUi = L"lmn45cfgui.dll";  // the panels' plug-in beside the in-process HAL
  // The key has to be written before Versions(), because the wrapper created there takes the
  // plug-in's path from it.
  AddDeviceKey(key);
  Versions(L"1a02", L"1.05");
  // The key names only a file; the wrapper completes it with the directory of the in-process HAL
  // module.
  EXPECT_EQ(m_wrapper->ConfigUIPath(), L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cfgui.dll");
  auto dialog = Make(true);
  ASSERT_NE(dialog->WindowPicture(), nullptr);
  EXPECT_FALSE(dialog->windowIcon().isNull());
  // With CustomizeWindowHint only the listed hints apply, so the window gets a title but no system
  // menu, minimise or close button. The comparison is exact, so an additional hint fails too.
  const Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
  EXPECT_EQ(dialog->windowFlags(), flags);
  KesTarvoAboutDialog* about = dialog->AboutDialog();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowFlags(), flags);
  EXPECT_EQ(about->productType(), KesTarvoAboutDialog::Miscellaneous);
  EXPECT_EQ(about->size(), QSize(636, 484));
  EXPECT_EQ(about->productName(), "Scanner firmware updater");
  EXPECT_EQ(about->productNameFont().pixelSize(), 26);
  EXPECT_EQ(about->productDetail1(), "Scanner firmware version:\t\t1a02");
  EXPECT_EQ(about->productDetail2(), "Recomended firmware version:\t1.05\t");
  EXPECT_EQ(about->subproductName1(), QString::fromStdWString(kFriendlyShort));
  EXPECT_EQ(about->otherInfo(), "Firmware updater version: X, X, X, X");
  EXPECT_TRUE(about->copyright().contains(QString::number(QDate::currentDate().year())));
  EXPECT_FALSE(about->windowIcon().isNull());

  dialog->SetUp();
  EXPECT_FALSE(dialog->TrayIcon()->icon().isNull()) << "picture 2 in the tray";
  dialog->TrayMenu()->actions()[2]->trigger();
  EXPECT_TRUE(about->isVisible()) << "About shows the box without a nested event loop";
  EXPECT_EQ(about->windowModality(), Qt::ApplicationModal);
  about->reject();
  // Rejecting only hides the box; the dialog's pointer to it remains usable, as this line itself
  // needs.
  EXPECT_FALSE(about->isVisible());
}

TEST_F(Dialog, TranslationsAreCarried) {
  Versions(L"1a02", L"1.05");
  auto dialog = Make();  // registers the updater's resources
  const struct {
    const char* code;
    const char* yes;
  } cases[] = {{"de", "Ja"}, {"fr", "Oui"}, {"es", "Sí"}, {"it", "Sì"}, {"pt", "Sim"}, {"ru", "Да"},
               {"tr", "Evet"}, {"ko", "예"}, {"cn", "是"}, {"tw", "是"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    QTranslator updater, qt;
    ASSERT_TRUE(updater.load(QStringLiteral(":translation/zelfwupdater_") + c.code));
    EXPECT_EQ(updater.translate("zelfwupdater", "Yes"), QString::fromUtf8(c.yes));
    // QTranslator returns an empty string for an unknown text. The English source is the lookup
    // key, so it has to match the one in the translation file letter for letter.
    EXPECT_FALSE(updater.translate("zelfwupdater", "Unknown error occured.").isEmpty());
    EXPECT_TRUE(qt.load(QStringLiteral(":translation/qt_") + c.code)) << "Qt's own translation";
  }
  QTranslator english, qtEnglish;
  EXPECT_TRUE(english.load(":translation/zelfwupdater_en"));
  EXPECT_FALSE(qtEnglish.load(":translation/qt_en")) << "Qt has none for English";
}

TEST_F(Dialog, CloseAndRefusal) {
  Versions(L"1a02", L"1.05");
  auto dialog = Make();
  dialog->SetUp();
  BoxWatcher watcher;
  dialog->ShowRefusalBox();
  ASSERT_EQ(watcher.Boxes().size(), 1);
  EXPECT_EQ(watcher.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(watcher.Boxes()[0].text, "Firmware update: This option cannot be used with the current scanner.");
  EXPECT_EQ(watcher.Boxes()[0].title, QString::fromStdWString(kFriendlyName));
  // Closing the window counts like No: the code remains 1.
  EXPECT_TRUE(dialog->close());
  EXPECT_EQ(dialog->ResultCode(), 1);
}

// A dialog whose first pumping wait for the update thread fails while the thread still writes.
class FailingWaitDialog : public zelfwupdater {
 public:
  using zelfwupdater::zelfwupdater;
  // Counts the waits, so that only the first fails and later ones reach the real implementation.
  int waits = 0;
  bool runningAtFailure = false;

 protected:
  // Stands in for the wait that processes events during the write. It lets the write begin, notes
  // that the thread is still running, releases it and then reports a failure, so the caller must
  // find another way to wait for the thread's end.
  DWORD WaitForUpdateThread(HANDLE thread) override {
    if (++waits > 1) return zelfwupdater::WaitForUpdateThread(thread);
    // The thread is held inside the write until the release below.
    EXPECT_TRUE(RunEventsUntil([&] { return CountCalls(L"Control 22") == 1; })) << "the write started";
    DWORD code = 0;
    // GetExitCodeThread() gives STILL_ACTIVE for a thread that has not ended, which shows that the
    // reported failure came in the middle of the write.
    runningAtFailure = GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
    // Opens the event without creating it, so the test must already hold it when the dialog starts
    // waiting.
    HANDLE release = OpenEventW(EVENT_MODIFY_STATE, FALSE, kFakeHalRelease);
    SetEvent(release);
    CloseHandle(release);
    return WAIT_FAILED;
  }
};

TEST_F(Dialog, AFailedWaitNeverCutsTheWriteShort) {
  Versions(L"1a02", L"1.05");
  Script(L"22", {L"WAIT 0"});
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kFakeHalRelease);
  auto dialog = Make<FailingWaitDialog>();
  EXPECT_EQ(dialog->UpLoadFW(), 0) << "the thread's own result, after it ended";
  EXPECT_TRUE(dialog->runningAtFailure);
  EXPECT_EQ(dialog->ErrorText(), "Unknown error occured.");
  std::vector<std::wstring> calls = Calls();
  // Guards the index below: with fewer than three calls the unsigned subtraction would wrap
  // around.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], L"Unlock") << "the write unlocked the scanner";
  EXPECT_EQ(calls.back(), L"Control 15 (null)") << "and the thread's HAL object closed";
  CloseHandle(release);
}

}  // namespace
}  // namespace lmn45::fwupdate::testing
