/*
 * Offers the user a change of the scanner's firmware and carries it out, either as a plain dialog
 * or behind a tray icon. The constructor takes its texts from the wrapper, so the versions must
 * have been read before; SetUp then decides what is shown. Yes leads to UpLoadFW, which runs the
 * write on a second thread while a pumping wait keeps the countdown moving. The outcome is left in
 * m_nResultCode: 0 for a successful change, 1 for a refusal or a closed window, 2 for a failed
 * write.
 */
#include "fwupdate/zelfwupdater.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>

#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "fwupdate/FwUpdaterDefs.h"
#include "fwupdate/KesTarvoAboutDialog.h"
#include "fwupdate/NotAskingStore.h"
#include "fwupdate/UpdaterLanguage.h"
#include "platform/fs/FileSystem.h"
#include "platform/security/NamedObjectSecurity.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Thread.h"
#include "platform/thread/qt/QtPumpingWait.h"
#include "ui_zelfwupdater.h"

namespace {

constexpr int kSelfAcceptMs = 50;
// This drives both the countdown and the check of the event in tray mode. The countdown takes one
// off per tick and calls the rest seconds, so it has to stay at 1000.
constexpr int kTimerMs = 1000;
constexpr int kBalloonMs = 10000;

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// The resource bundle of a static library is registered by a call at namespace scope.
static void InitUpdaterResources() { Q_INIT_RESOURCE(zelfwupdater); }

// The wrapper is kept as a plain pointer, is never deleted here, and has to outlive the dialog.
// The form must exist before FillTexts writes into its label and fits the height.
zelfwupdater::zelfwupdater(CHALWrapper* wrapper, bool trayMode, const std::wstring& eventName, QWidget* parent)
    : QDialog(parent), CLogClient(LOGNAME_FW_UPDATER_DIALOG), ui(new Ui::zelfwupdaterClass), m_pWrapper(wrapper),
      m_bTrayMode(trayMode) {
  InitUpdaterResources();
  lmn45::platform::qt::InstallQtPumpingWait();
  m_strErrorText = tr("Unknown error occured.");
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = lmn45::security::NamedObjectSecurityDescriptor();
  attributes.bInheritHandle = TRUE;
  // The event resets itself and starts unsignalled, so one signal satisfies one wait in
  // slotTimerShowElapsed.
  m_hEvent = CreateEventW(&attributes, FALSE, FALSE, eventName.c_str());
  // If the event already exists, creating it asks for full access, which its owner may not grant.
  // Waiting needs no more than SYNCHRONIZE, so opening it with that right is enough.
  if (!m_hEvent && GetLastError() == ERROR_ACCESS_DENIED) m_hEvent = OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str());

  // The translators have to be installed before setupUi and the tr calls below, which look their
  // texts up at the moment they run.
  LoadTranslations();
  ui->setupUi(this);
  ui->m_btnUpdateNo->setText(tr("No"));
  ui->m_btnUpdateYes->setText(tr("Yes"));
  FillTexts();
  LoadConfigUi();
  connect(&m_timerCountdown, &QTimer::timeout, this, &zelfwupdater::slotTimerElapsed);
  connect(&m_timerShow, &QTimer::timeout, this, &zelfwupdater::slotTimerShowElapsed);
}

zelfwupdater::~zelfwupdater() {
  // The about dialog is created without a parent, so Qt does not delete it. The pointer may be
  // null here.
  delete m_pAboutDialog;
  QCoreApplication::removeTranslator(&m_translator);
  QCoreApplication::removeTranslator(&m_qtTranslator);
  if (m_hEvent) CloseHandle(m_hEvent);
}

void zelfwupdater::LoadTranslations() {
  const QString code = UpdaterLanguageCode(QLocale::system().name());
  // Either file may be absent, and its texts then stay untranslated. Qt asks the translator
  // installed last first, so the updater's own texts take precedence over Qt's.
  if (m_qtTranslator.load(QStringLiteral(":translation/qt_") + code)) QCoreApplication::installTranslator(&m_qtTranslator);
  if (m_translator.load(QStringLiteral(":translation/zelfwupdater_") + code))
    QCoreApplication::installTranslator(&m_translator);
}

// Whatever is not an upgrade gets the conflict text. Versions appear as the scanner gave them:
// with 0a90 and 1.02 the upgrade text recommends 1.02 over 0a90.
void zelfwupdater::FillTexts() {
  const QString scanner = Q(m_pWrapper->FWVersionAsRead()), driver = Q(m_pWrapper->BinVersion());
  QString text;
  if (m_pWrapper->m_bUpgrade)
    text = tr("The scanner's firmware version is %1. We recommend you use version %2.").arg(scanner, driver) +
           tr(" Would you like to update the scanner to version %1 now?").arg(driver);
  else
    text = tr("Version conflict. The scanner's firmware version (%1) is newer than the version (%2) provided with "
              "the scanner driver.")
               .arg(scanner, driver) +
           tr(" Do you want to change the scanner's firmware version anyway?");
  text += QStringLiteral("\n\n") +
          tr("Disconnecting or powering off the scanner during this process may cause the scanner to stop working.");
  ui->labelText->setText(text);
  setWindowTitle(Q(m_pWrapper->FriendlyName()));
  FitHeightToText();
}

// The form's width stays; the height grows until the word-wrapped text fits.
void zelfwupdater::FitHeightToText() {
  // The height only grows: a shorter text set later leaves the window as tall as it was.
  const int needed = layout()->totalHeightForWidth(width());
  if (needed > height()) resize(width(), needed);
}

// The plug-in is optional. Each early return leaves the dialog usable but without pictures and
// with m_pAboutDialog unset, which aboutAction checks for.
void zelfwupdater::LoadConfigUi() {
  const std::wstring& path = m_pWrapper->ConfigUIPath();
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (!LoadConfigUiPictures(path, m_pictures)) return;
  if (m_pictures.window) setWindowIcon(QIcon(*m_pictures.window));

  m_pAboutDialog = new KesTarvoAboutDialog;
  m_pAboutDialog->setProductType(KesTarvoAboutDialog::Miscellaneous);
  m_pAboutDialog->setProductName(tr("Scanner firmware updater"));
  QFont nameFont = m_pAboutDialog->productNameFont();
  nameFont.setPixelSize(26);
  m_pAboutDialog->setProductNameFont(nameFont);
  m_pAboutDialog->setProductDetail1(tr("Scanner firmware version:\t\t%1").arg(Q(m_pWrapper->FWVersionAsRead())));
  m_pAboutDialog->setProductDetail2(tr("Recomended firmware version:\t%1\t").arg(Q(m_pWrapper->BinVersion())));
  m_pAboutDialog->setSubproductName1(Q(m_pWrapper->FriendlyNameNoSuffix()));
  m_pAboutDialog->setOtherInfo(tr("Firmware updater version: %1").arg(Q(m_pWrapper->OwnFileVersion())));
  m_pAboutDialog->setCopyright(QString());
  m_pAboutDialog->setTrademark(KesTarvoAboutDialog::TrademarkText());
  if (m_pictures.window) m_pAboutDialog->setWindowIcon(QIcon(*m_pictures.window));

  // CustomizeWindowHint switches off the default title bar controls, so only the title itself is
  // asked for. Changing the flags hides a window that is visible, so this belongs before SetUp
  // shows it.
  const Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
  m_pAboutDialog->setWindowFlags(flags);
  setWindowFlags(flags);
}

QString zelfwupdater::ModifyingText() {
  return tr("The scanner's firmware version is being modified.\nDisconnecting or powering off the scanner during "
            "this process may cause the scanner to stop working. Do not disconnect the USB cable nor power off the "
            "scanner at this time.");
}

// The answer is stored under the scanner's name without its suffix, the same key that setNotAsking
// writes.
int zelfwupdater::getNotAsking() { return ReadNotAsking(m_pWrapper->FriendlyNameNoSuffix()); }

void zelfwupdater::setNotAsking(int value) {
  FUNC_TRACE(L"zelfwupdater::setNotAsking");
  if (CFuncTrace* trace = _funcTrace.Get()) trace->Trace(L"Value: %d", value);
  WriteNotAsking(m_pWrapper->FriendlyNameNoSuffix(), value);
}

// The check box makes sense only for a downgrade, so an upgrade hides it. It is disabled as well,
// since the Yes handler looks at both states before it stores the answer.
void zelfwupdater::SetUp() {
  if (m_pWrapper->m_bUpgrade) {
    ui->checkBoxDownGrade->setEnabled(false);
    ui->checkBoxDownGrade->hide();
  } else if (m_pWrapper->m_bDowngrade && getNotAsking() == NOTASKING_NO_PROMPT) {
    ui->checkBoxDownGrade->setEnabled(false);
    ui->checkBoxDownGrade->hide();
    // The user chose earlier not to be asked. The timer fires from the event loop, so the dialog
    // accepts itself after SetUp has returned.
    QTimer::singleShot(kSelfAcceptMs, this, &QDialog::accept);
  }
  if (m_bTrayMode)
    SetUpTray();
  else
    show();
}

void zelfwupdater::SetUpTray() {
  // Once a second the event is checked, so that a signal on it can bring up the window while only
  // the icon is showing.
  m_timerShow.start(kTimerMs);
  m_pUpdateAction = new QAction(tr("&Update Firmware"), this);
  connect(m_pUpdateAction, &QAction::triggered, this, &zelfwupdater::updateAction);
  m_pDoNotCheckAction = new QAction(tr("&Do not check again"), this);
  connect(m_pDoNotCheckAction, &QAction::triggered, this, &zelfwupdater::donotcheckAction);
  m_pAboutAction = new QAction(tr("&About"), this);
  connect(m_pAboutAction, &QAction::triggered, this, &zelfwupdater::aboutAction);
  m_pExitAction = new QAction(tr("&Exit"), this);
  // Exit ends the application directly and does not pass through reject or closeEvent.
  connect(m_pExitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

  m_pTrayMenu = new QMenu(this);
  m_pTrayMenu->addAction(m_pUpdateAction);
  m_pTrayMenu->addAction(m_pDoNotCheckAction);
  m_pTrayMenu->addAction(m_pAboutAction);
  m_pTrayMenu->addSeparator();
  m_pTrayMenu->addAction(m_pExitAction);

  m_pTrayIcon = new QSystemTrayIcon(this);
  m_pTrayIcon->setContextMenu(m_pTrayMenu);
  if (m_pictures.tray) m_pTrayIcon->setIcon(QIcon(*m_pictures.tray));
  m_pTrayIcon->setToolTip(tr("The scanner's firmware version is %1. We recommend you use version %2.")
                              .arg(Q(m_pWrapper->FWVersionAsRead()), Q(m_pWrapper->BinVersion())));
  connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &zelfwupdater::iconActivated);
  connect(m_pTrayIcon, &QSystemTrayIcon::messageClicked, this, &zelfwupdater::messageClicked);
  // The icon has to be visible before showMessage, because Qt shows no balloon for a hidden one.
  m_pTrayIcon->setVisible(true);
  showMessage();
}

void zelfwupdater::ShowRefusalBox() {
  QMessageBox::critical(this, Q(m_pWrapper->FriendlyName()),
                        tr("Firmware update: This option cannot be used with the current scanner."), QMessageBox::Ok);
}

// In tray mode No just hides the window, and the icon can bring it back. Otherwise it ends the
// dialog with code 1.
void zelfwupdater::on_m_btnUpdateNo_clicked() {
  if (m_bTrayMode) {
    hide();
    return;
  }
  m_nResultCode = 1;
  reject();
}

void zelfwupdater::ShowCountdownText() {
  ui->labelText->setText(ModifyingText() + tr("\nTime remaining: %1 second").arg(m_nCountdown));
  FitHeightToText();
}

void zelfwupdater::on_m_btnUpdateYes_clicked() {
  FUNC_TRACE(L"zelfwupdater::accept");
  // The wait in UpLoadFW goes on handling messages, so a second click could start another write if
  // the buttons stayed enabled. The repaints below show the change at once instead of at the next
  // paint event.
  ui->m_btnUpdateYes->setEnabled(false);
  ui->m_btnUpdateNo->setEnabled(false);
  ui->m_btnUpdateYes->repaint();
  ui->m_btnUpdateNo->repaint();
  QCheckBox* check = ui->checkBoxDownGrade;
  if (check->isEnabled() && check->isVisible() && check->isChecked()) setNotAsking(NOTASKING_NO_PROMPT);

  m_nCountdown = m_pWrapper->FirmwareUpdateTime();
  // A time of 0 means that no duration is known to count down from, so the warning stands alone
  // and the timer is not started.
  if (m_nCountdown != 0) {
    m_timerCountdown.start(kTimerMs);
    ShowCountdownText();
  } else {
    ui->labelText->setText(ModifyingText());
    FitHeightToText();
  }
  ui->labelText->repaint();

  const QString title = Q(m_pWrapper->FriendlyName());
  // Any value other than 0 counts as a failure, including the -1 for a thread that could not be
  // started. Both outcomes end in accept(), so the caller has to tell them apart by m_nResultCode.
  if (UpLoadFW() != 0) {
    QMessageBox::critical(
        this, title,
        m_strErrorText + tr("\n\nPlease reboot your computer, turn your scanner off then back on again, and try again."));
    m_nResultCode = 2;
  } else {
    QMessageBox::information(this, title,
                             tr("The scanner's firmware version has been successfully changed. Power cycle the scanner "
                                "to complete this process. Do not attempt to scan until after you have power cycled "
                                "the scanner."));
    m_nResultCode = 0;
  }
  m_timerCountdown.stop();
  accept();
}

void zelfwupdater::iconActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
      show();
      break;
    case QSystemTrayIcon::MiddleClick:
      showMessage();
      break;
    default:
      break;
  }
}

void zelfwupdater::showMessage() {
  // Without tray mode there is no icon and nothing to show the balloon on.
  if (!m_pTrayIcon) return;
  m_pTrayIcon->showMessage(Q(m_pWrapper->FriendlyNameNoSuffix()), tr("Firmware update available"),
                           QSystemTrayIcon::Warning, kBalloonMs);
}

void zelfwupdater::messageClicked() { show(); }

void zelfwupdater::updateAction() { show(); }

void zelfwupdater::donotcheckAction() {
  setNotAsking(NOTASKING_DISABLED);
  reject();
}

void zelfwupdater::aboutAction() {
  if (!m_pAboutDialog) return;
  // Qt applies a change of modality when the window is next shown, so it is set before show().
  m_pAboutDialog->setWindowModality(Qt::ApplicationModal);
  m_pAboutDialog->show();
}

void zelfwupdater::slotTimerElapsed() {
  // The count stops at 0 and never goes negative. From 30, the thirtieth tick shows 0 and the next
  // one stops the timer.
  if (m_nCountdown > 0)
    --m_nCountdown;
  else
    m_timerCountdown.stop();
  ShowCountdownText();
  ui->labelText->repaint();
}

void zelfwupdater::slotTimerShowElapsed() {
  // The timeout of 0 makes this a check that does not block the user interface. A successful check
  // also resets the event.
  if (m_hEvent && WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0) {
    // Setting the flags hides the window, so show() must follow.
    setWindowFlags(Qt::WindowStaysOnTopHint);
    show();
  }
}

void zelfwupdater::closeEvent(QCloseEvent* event) {
  m_nResultCode = 1;
  event->accept();
}

DWORD zelfwupdater::WaitForUpdateThread(HANDLE thread) { return WaitWithMessagePump(thread, INFINITE); }

// Returns the exit code of the update thread, or -1 if there is none to be had. The cast keeps
// negative codes: 0xFFFFFFFB comes back as -5.
int zelfwupdater::UpLoadFW() {
  int result = -1;
  FUNC_TRACE(L"zelfwupdater::UpLoadFW");
  FUNC_TRACE_RESULT(SetReturnInt, result);
  // The thread works on this object, so the dialog must not go away before the thread has ended;
  // the waits below see to that.
  HANDLE thread = CreateThread(nullptr, 0, UpdateThreadProc, this, 0, nullptr);
  if (!thread) {
    m_strErrorText = tr("Unknown error occured.");
    return result;
  }
  // A firmware write is never cut short: when the pumping wait fails, the wait goes on without
  // pumping until the thread has ended.
  if (WaitForUpdateThread(thread) != WAIT_OBJECT_0) {
    LOG_WARN(L"zelfwupdater::UpLoadFW: the wait for the update thread failed; waiting on");
    WaitForSingleObject(thread, INFINITE);
  }
  DWORD exitCode = STILL_ACTIVE;
  // STILL_ACTIVE is the number 259, so a thread that returned 259 itself would also be reported as
  // an unknown error.
  if (!GetExitCodeThread(thread, &exitCode) || exitCode == STILL_ACTIVE) {
    m_strErrorText = tr("Unknown error occured.");
  } else {
    result = static_cast<int>(exitCode);
  }
  CloseHandle(thread);
  return result;
}
