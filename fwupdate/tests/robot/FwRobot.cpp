// A test robot for the updater started as a process: a Qt generic plug-in that the tests load
// into zelfirmtool with QT_QPA_GENERIC_PLUGINS=fwrobot (and QT_PLUGIN_PATH naming its folder).
// It plays the user: every window shown is written to $LMN45_ROOT/fwrobot.log ("window NAME:
// TITLE", the offer's text as "offer: TEXT", each message box as "box ICON: TEXT", line breaks
// written as \n), message boxes are answered with Ok, and the offer is answered as
// LMN45_FWROBOT says: "yes" presses Yes, "no" presses No, anything else leaves it.
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <cstdlib>

namespace {

QString OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\\n")); }

class Robot : public QObject {
 public:
  Robot() {
    const char* answer = std::getenv("LMN45_FWROBOT");
    m_answer = answer ? QString::fromLatin1(answer) : QString();
    const char* root = std::getenv("LMN45_ROOT");
    m_log = QString::fromLocal8Bit(root ? root : ".") + QLatin1String("/fwrobot.log");
    connect(&m_timer, &QTimer::timeout, this, &Robot::Look);
    m_timer.start(10);
  }

 private:
  void Write(const QString& line) {
    QFile file(m_log);
    if (file.open(QIODevice::Append | QIODevice::Text)) file.write((line + QLatin1Char('\n')).toUtf8());
  }

  void Look() {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (!widget->isVisible()) continue;
      if (!m_seen.contains(widget)) {
        m_seen.insert(widget);
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                           : widget->objectName();
        Write(QStringLiteral("window %1: %2").arg(name, widget->windowTitle()));
        if (auto* text = widget->findChild<QLabel*>(QStringLiteral("labelText")))
          Write(QStringLiteral("offer: ") + OneLine(text->text()));
      }
      if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        Write(QStringLiteral("box %1: %2").arg(static_cast<int>(box->icon())).arg(OneLine(box->text())));
        m_seen.remove(widget);
        box->done(QMessageBox::Ok);
        continue;
      }
      const char* button = m_answer == QLatin1String("yes") ? "m_btnUpdateYes"
                           : m_answer == QLatin1String("no") ? "m_btnUpdateNo"
                                                             : nullptr;
      auto* press = button ? widget->findChild<QPushButton*>(QLatin1String(button)) : nullptr;
      if (press && press->isEnabled() && !m_pressed) {
        m_pressed = true;
        QTimer::singleShot(0, press, &QPushButton::click);
      }
    }
  }

  QTimer m_timer;
  QString m_answer;
  QString m_log;
  QSet<QWidget*> m_seen;
  bool m_pressed = false;
};

}  // namespace

class FwRobotPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "robot.json")

 public:
  QObject* create(const QString& name, const QString& spec) override {
    Q_UNUSED(spec);
    return name.compare(QLatin1String("fwrobot"), Qt::CaseInsensitive) == 0 ? new Robot : nullptr;
  }
};

#include "FwRobot.moc"
