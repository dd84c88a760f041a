/*
 * Loads the panels' plug-in, binds it to one scanner's HAL and shows its two panels as tabs with a
 * header, pictures and a Refresh button. LoadPlugin has to succeed before Bind, since Bind gives
 * the HAL to the module found there, and Bind has to succeed before ShowTab finds a tab. The four
 * interface pointers all view the one module object, and the HAL pointer is shared between host
 * and module, so the destructor takes them down in a fixed order. Messages go to the log callback
 * if there is one, else to stdout or stderr.
 */
#include "hosts/qthost/QtHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageWriter>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "interfaces/ZelControlCodes.h"
#include "platform/fs/WinPath.h"
#include "platform/pnp/ImageClassKey.h"
#include "platform/registry/Registry.h"

namespace lmn45::qthost {
namespace {

// The scanner's picture beside the panels, and the least width of the device's name under it.
constexpr int kPictureWidth = 104;

std::wstring KeyString(HKEY key, const wchar_t* name) {
  // The size passed to the query leaves out the last element of the zeroed buffer, so a value
  // stored without its terminator still ends properly. A missing value and one too long for the
  // buffer both come back empty.
  wchar_t text[512] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return {};
  return text;
}

// A tab page that shows a panel at its own height at the top, inset as on its form: stretched
// over a taller tab, the spacers of a panel would spread its rows apart.
QWidget* TabPage(QWidget* panel) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(10, 10, 10, 10);
  // Adding the panel to the layout makes it a child of the page, so deleting the tabs deletes the
  // panel too.
  layout->addWidget(panel);
  layout->addStretch(1);
  return page;
}

// The width that shows a name on two lines at the most (split at one of its spaces), and at
// least the given width.
int TwoLineWidth(const QString& name, const QFontMetrics& metrics, int least) {
  // Starts from the name on one line, then tries each space and keeps the split whose wider half
  // is narrowest. With words of 60, 50 and 70 pixels and spaces of 5, one line takes 190, the
  // first split 125 and the second 115, so the result is 117 if least is 104. An empty name gives
  // least.
  int best = metrics.horizontalAdvance(name);
  for (int space = name.indexOf(QLatin1Char(' ')); space >= 0; space = name.indexOf(QLatin1Char(' '), space + 1))
    best = std::min(best, std::max(metrics.horizontalAdvance(name.left(space)),
                                   metrics.horizontalAdvance(name.mid(space + 1))));
  // A pixel each side for the rounding of the advances.
  return std::max(least, best + 2);
}

// The cast to unsigned keeps failure codes, which are negative, in their usual form: E_FAIL gives
// 0x80004005.
QString Hex(HRESULT hr) { return QStringLiteral("0x%1").arg(static_cast<uint>(hr), 8, 16, QLatin1Char('0')); }

}  // namespace

std::vector<HostDevice> FindHostDevices() {
  std::vector<HostDevice> devices;
  platform::pnp::ForEachImageClassSubkey([&](HKEY classKey, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(classKey, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    HostDevice device{name, KeyString(key, L"HAL_CLSID"), KeyString(key, L"INPROC_CLSID"),
                      KeyString(key, L"FriendlyName")};
    RegCloseKey(key);
    // Both class IDs are required: one creates the in-process HAL, the other goes into the text
    // that binds it to the service. The friendly name may be empty.
    if (!device.halClsid.empty() && !device.inprocClsid.empty()) devices.push_back(device);
    return false;
  });
  return devices;
}

QtHost::QtHost(std::function<void(const QString&)> log) : m_log(std::move(log)) {
  setWindowTitle(QStringLiteral("Scanner panels"));
  auto* layout = new QVBoxLayout(this);
  m_header = new QLabel(this);
  // The style sheet set in Bind selects the label by this object name, so the two must change
  // together.
  m_header->setObjectName(QStringLiteral("header"));
  m_header->setMinimumHeight(40);
  layout->addWidget(m_header);
  auto* middle = new QHBoxLayout;
  auto* device = new QVBoxLayout;
  m_picture = new QLabel(this);
  m_picture->setAlignment(Qt::AlignCenter);
  m_picture->setMinimumSize(kPictureWidth, kPictureWidth);
  device->addWidget(m_picture);
  m_deviceName = new QLabel(this);
  m_deviceName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_deviceName->setWordWrap(true);
  m_deviceName->setFixedWidth(kPictureWidth);
  device->addWidget(m_deviceName);
  device->addStretch(1);
  middle->addLayout(device);
  m_tabs = new QTabWidget(this);
  middle->addWidget(m_tabs, 1);
  layout->addLayout(middle, 1);
  auto* bottom = new QHBoxLayout;
  m_logo = new QLabel(this);
  bottom->addWidget(m_logo);
  bottom->addStretch(1);
  m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
  m_refresh->setObjectName(QStringLiteral("refresh"));
  connect(m_refresh, &QPushButton::clicked, this, &QtHost::Refresh);
  bottom->addWidget(m_refresh);
  layout->addLayout(bottom);
}

QtHost::~QtHost() {
  // The panels live in the host's tabs; the module goes first, then the tabs, then the HAL.
  delete m_module.data();
  // As a child widget the tabs would otherwise be deleted by the base class destructor, after the
  // members, and the panels would outlive the HAL pointer.
  delete m_tabs;
  m_tabs = nullptr;
  m_hal = nullptr;
}

void QtHost::Log(const QString& line) {
  if (m_log) {
    m_log(line);
  } else {
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed line by line, so a program reading through a pipe sees each line at once.
    std::fflush(stdout);
  }
}

void QtHost::Fail(const QString& line) {
  // The callback gets failures without the program's prefix and through the same channel as
  // ordinary lines.
  if (m_log) {
    m_log(line);
  } else {
    std::fprintf(stderr, "lmn45qthost: %s\n", line.toUtf8().constData());
  }
}

bool QtHost::LoadPlugin(const std::wstring& windowsPath) {
  const QString plugin = QString::fromStdWString(windowsPath);
  std::string host;
  if (lmn45::platform::fs::WindowsToHostPath(windowsPath, host) != ERROR_SUCCESS) {
    Fail(QStringLiteral("cannot load the plug-in %1: not a path of the drive tree").arg(plugin));
    return false;
  }
  const QString file = QString::fromStdString(host);
  QFileInfo info(file);
  // exists() follows links, so a link with a missing target lands here as well, and the message
  // then names that target.
  if (!info.exists()) {
    // A root copied from the staged tree before the panels were built has no plug-in.
    QString why = info.isSymLink() ? QStringLiteral("links to %1, which does not exist").arg(info.symLinkTarget())
                                   : QStringLiteral("does not exist");
    Fail(QStringLiteral("cannot load the plug-in %1: %2 %3 (build lmn45cfgui and copy the build's stage into the "
                        "root again)")
             .arg(plugin, file, why));
    return false;
  }
  m_loader.setFileName(file);
  m_module = m_loader.instance();
  if (m_module.isNull()) {
    Fail(QStringLiteral("cannot load the plug-in %1 from %2: %3").arg(plugin, file, m_loader.errorString()));
    return false;
  }
  m_base = qobject_cast<IKesModuleBase*>(m_module.data());
  m_scanner = qobject_cast<IKesModuleScanner*>(m_module.data());
  m_docPanel = qobject_cast<IKesModuleDocPanel*>(m_module.data());
  m_cfgPanel = qobject_cast<IKesModuleCfgPanel*>(m_module.data());
  if (!m_base || !m_scanner || !m_docPanel || !m_cfgPanel) {
    Fail(QStringLiteral("the plug-in %1 does not offer the four module interfaces").arg(plugin));
    return false;
  }
  // The host's own text comes with the panels' translations, which the module has loaded.
  m_refresh->setText(QCoreApplication::translate("QtHost", "Refresh"));
  // The signals are connected by their text because the module is known here only as a QObject. A
  // signature that doesn't match is noticed only at run time, as a warning from Qt.
  connect(m_module.data(), SIGNAL(moduleSettingsHaveChanged(QObject*)), this,
          SLOT(onModuleSettingsHaveChanged(QObject*)));
  connect(m_module.data(), SIGNAL(invokeGlobalHelpTopic(QString&,QString&)), this,
          SLOT(onInvokeGlobalHelpTopic(QString&,QString&)));
  return true;
}

HRESULT QtHost::Bind(const HostDevice& device) {
  // The pointer is null until LoadPlugin has found the module's interfaces.
  if (!m_base) return E_UNEXPECTED;
  CLSID inproc{};
  _com_ptr_t<IZELHAL> hal;
  HRESULT hr = CLSIDFromString(device.inprocClsid.c_str(), &inproc);
  if (SUCCEEDED(hr)) hr = hal.CreateInstance(inproc, nullptr, CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) {
    Fail(QStringLiteral("cannot create the in-process HAL %1 (%2)")
            .arg(QString::fromStdWString(device.inprocClsid), Hex(hr)));
    return hr;
  }
  return Bind(device, hal);
}

HRESULT QtHost::Bind(const HostDevice& device, _com_ptr_t<IZELHAL> hal) {
  if (!m_base || !hal) return E_UNEXPECTED;
  m_hal = hal;
  HRESULT hr = S_OK;
  std::wstring binding = L"<HAL_CLSID>\r\n\t" + device.halClsid + L"\r\n</HAL_CLSID>";
  BSTR in = SysAllocString(binding.c_str());
  BSTR out = nullptr;
  VARIANT bufIn, bufOut;
  VariantInit(&bufIn);
  VariantInit(&bufOut);
  // The raw_ form returns the HRESULT where the wrapper without it would throw. SysFreeString
  // accepts null, so out needs no check if the call leaves it unset.
  hr = m_hal->raw_Control(ZELHAL_CC_OPEN, in, &out, &bufIn, &bufOut);
  SysFreeString(in);
  SysFreeString(out);
  VariantClear(&bufOut);
  if (hr == E_FAIL) {
    // The service runs but cannot open its scanner: it is unplugged (or switched off).
    Fail(QStringLiteral("the scanner is not attached: its HAL service %1 cannot open it (%2); plug it in (a "
                        "simulated one: lmn45simctl replug) and start the host again")
             .arg(QString::fromStdWString(device.halClsid), Hex(hr)));
  } else if (hr != S_OK) {
    Fail(QStringLiteral("binding the HAL service %1 failed (%2)")
            .arg(QString::fromStdWString(device.halClsid), Hex(hr)));
  }
  // Stricter than FAILED: a success code such as S_FALSE also counts as not bound, and the HAL is
  // released.
  if (hr != S_OK) {
    m_hal = nullptr;
    return hr;
  }
  QString guid = QString::fromStdWString(device.halClsid);
  m_base->setGuid(guid);
  // GetInterfacePtr adds no reference, so the host keeps its own in m_hal until the module is
  // gone.
  m_base->setModule_Instance(m_hal.GetInterfacePtr());
  m_header->setText(m_scanner->getScannerName());
  // The module's text follows the selector directly and so serves as the header's declaration
  // block. The host's rule comes later with equal weight, so its colour, font weight and padding
  // win.
  m_header->setStyleSheet(QStringLiteral("QLabel#header ") + m_scanner->getPanelStyleSheet() +
                          QStringLiteral(" QLabel#header { color: white; font-weight: bold; padding-left: 8px; }"));
  // The module's pictures: the scanner beside its panels, the maker's logo, the window icon.
  std::unique_ptr<QPixmap> scanner(m_base->getImage(0));
  if (scanner && !scanner->isNull()) m_picture->setPixmap(*scanner);
  const QString name = QString::fromStdWString(device.friendlyName);
  m_deviceName->setText(name);
  m_deviceName->setFixedWidth(TwoLineWidth(name, m_deviceName->fontMetrics(), kPictureWidth));
  std::unique_ptr<QPixmap> logo(m_base->getImage(4));
  if (logo && !logo->isNull()) m_logo->setPixmap(*logo);
  std::unique_ptr<QPixmap> icon(m_base->getImage(1));
  if (icon && !icon->isNull()) setWindowIcon(QIcon(*icon));
  // clear() takes the pages out without deleting them, so a repeated Bind doesn't add to the
  // earlier tabs.
  m_tabs->clear();
  // The device page goes in before the document page, the order that ShowTab's indexes follow.
  if (QWidget* cfg = m_cfgPanel->getCfgPanelUI(0)) m_tabs->addTab(TabPage(cfg), m_cfgPanel->getCfgPanelTabName(0));
  if (QWidget* doc = m_docPanel->getDocPanelUI(0)) m_tabs->addTab(TabPage(doc), m_docPanel->getDocPanelTabName(0));
  return hr;
}

void QtHost::Refresh() {
  if (m_base) m_base->notifyChanged();
}

void QtHost::PrintValues() {
  QWidget* page = m_cfgPanel ? m_cfgPanel->getCfgPanelUI(0) : nullptr;
  if (page == nullptr) return;
  // The search covers nested children too. A label named xVal with the text 5 gives the line
  // "xVal=5"; labels without that ending are skipped.
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->objectName().endsWith(QLatin1String("Val"))) Log(label->objectName() + QLatin1Char('=') + label->text());
}

bool QtHost::ShowTab(const QString& name) {
  const QString names[] = {QStringLiteral("device"), QStringLiteral("document")};
  for (int index = 0; index < 2; ++index) {
    if (name != names[index]) continue;
    // Before a successful Bind there are no tabs, so both names fail. With one tab, "document" has
    // index 1 and count() is 1, so it is refused.
    if (index >= m_tabs->count()) return false;
    m_tabs->setCurrentIndex(index);
    return true;
  }
  return false;
}

bool QtHost::Screenshot(const QString& file, QString& error) {
  QFile out(file);
  // Truncating on open means an earlier picture of that name is lost even if the writing fails.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = out.errorString();
    return false;
  }
  QImageWriter writer(&out, "PNG");
  // The file buffers its output, so a full disk may show only at the flush. The writer then
  // reports no error of its own and the message is taken from the file.
  if (writer.write(grab().toImage()) && out.flush()) return true;
  error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : out.errorString();
  out.close();
  // Leaves no partial picture behind; the error text was read before the file is closed.
  out.remove();
  return false;
}

void QtHost::onModuleSettingsHaveChanged(QObject*) { Log(QStringLiteral("signal moduleSettingsHaveChanged")); }

void QtHost::onInvokeGlobalHelpTopic(QString& topic, QString& subtopic) {
  Log(QStringLiteral("signal invokeGlobalHelpTopic %1 %2").arg(topic, subtopic));
}

}  // namespace lmn45::qthost
