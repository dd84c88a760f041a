// The updater's window: states both firmware versions, offers the up- or downgrade, writes the
// firmware on an update thread while a warning and an optional countdown show, and reports
// the outcome. In tray mode it starts hidden behind a tray icon with a balloon and a menu.
#pragma once

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <string>

#include "common/log/LogInterface.h"
#include "fwupdate/ConfigUiPictures.h"
#include "fwupdate/HALWrapper.h"

namespace Ui {
class zelfwupdaterClass;
}
class KesTarvoAboutDialog;

class zelfwupdater : public QDialog, public CLogClient {
  Q_OBJECT

 public:
  zelfwupdater(CHALWrapper* wrapper, bool trayMode, const std::wstring& eventName, QWidget* parent = nullptr);
  ~zelfwupdater() override;

  int getNotAsking();
  void setNotAsking(int value);
  // Writes the firmware on the update thread and waits for it: 0, or the failure (the error
  // text says why).
  int UpLoadFW();
  // The set-up the main program calls after its checks: the check box, the tray or the dialog.
  void SetUp();
  // The box shown when the partner-model rule refuses the change.
  void ShowRefusalBox();

  int ResultCode() const { return m_nResultCode; }
  const QString& ErrorText() const { return m_strErrorText; }
  bool TrayMode() const { return m_bTrayMode; }
  int Countdown() const { return m_nCountdown; }
  Ui::zelfwupdaterClass* Form() const { return ui.get(); }
  QSystemTrayIcon* TrayIcon() const { return m_pTrayIcon; }
  QMenu* TrayMenu() const { return m_pTrayMenu; }
  QTimer* CountdownTimer() { return &m_timerCountdown; }
  QTimer* ShowTimer() { return &m_timerShow; }
  KesTarvoAboutDialog* AboutDialog() const { return m_pAboutDialog; }
  // Picture 1 of the configuration plug-in, null without one.
  const QPixmap* WindowPicture() const { return m_pictures.window.get(); }
  // The text shown while the firmware is written, without the countdown line.
  static QString ModifyingText();

 public slots:
  void on_m_btnUpdateNo_clicked();
  void on_m_btnUpdateYes_clicked();
  void iconActivated(QSystemTrayIcon::ActivationReason reason);
  void showMessage();
  void messageClicked();
  void updateAction();
  void donotcheckAction();
  void aboutAction();
  void slotTimerElapsed();
  void slotTimerShowElapsed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The message-pumping wait of the GUI thread for the update thread (Qt's events keep running).
  virtual DWORD WaitForUpdateThread(HANDLE thread);

 private:
  friend DWORD UpdateThreadProc(LPVOID parameter);

  void LoadTranslations();
  void FillTexts();
  void LoadConfigUi();
  void SetUpTray();
  void ShowCountdownText();
  void FitHeightToText();

  std::unique_ptr<Ui::zelfwupdaterClass> ui;
  CHALWrapper* m_pWrapper;
  bool m_bTrayMode;
  int m_nResultCode = 1;
  QString m_strErrorText;
  int m_nCountdown = 0;
  QTimer m_timerCountdown;
  QTimer m_timerShow;
  QTranslator m_qtTranslator;
  QTranslator m_translator;
  HANDLE m_hEvent = nullptr;
  ConfigUiPictures m_pictures;
  KesTarvoAboutDialog* m_pAboutDialog = nullptr;
  QSystemTrayIcon* m_pTrayIcon = nullptr;
  QMenu* m_pTrayMenu = nullptr;
  QAction* m_pUpdateAction = nullptr;
  QAction* m_pDoNotCheckAction = nullptr;
  QAction* m_pAboutAction = nullptr;
  QAction* m_pExitAction = nullptr;
};

// The update thread: its own COM apartment and HAL wrapper; its exit code is UpdateFW's result
// (-1 when the wrapper cannot be initialised).
DWORD UpdateThreadProc(LPVOID parameter);
