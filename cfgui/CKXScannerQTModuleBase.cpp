/*
 * Backs a scanner's property page: it looks up the device's registry identity, holds a counted COM
 * pointer to the HAL and relays control calls through it. setGuid must run before the
 * firmware-check methods, because their registry key is built from the friendly name it reads.
 * setModule_Instance supplies the pointer that SendHALControl uses; without one, that call returns
 * E_NOINTERFACE. Many of the remaining methods are plain defaults that a derived module can
 * override.
 */
#include "cfgui/CKXScannerQTModuleBase.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QSpinBox>

#include <vector>

#include "cfgui/ModuleUtilities.h"
#include "cfgui/ui_DriversConfig.h"
#include "common/trace/FuncTrace.h"
#include "common/utils/WinUtils.h"
#include "platform/com/ComError.h"
#include "platform/registry/RegSettings.h"
#include "platform/security/TokenGroups.h"
#include "platform/system/SystemVersion.h"

namespace {

// The 32-bit value a trace shows for an address.
DWORD Address32(const void* pointer) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pointer)); }

// The built-in Administrators group S-1-5-32-544, to be freed with FreeSid; null on failure.
PSID AdministratorsSid() {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &sid))
    return nullptr;
  return sid;
}

}  // namespace

CKXScannerQTModuleBase::CKXScannerQTModuleBase(QWidget* parent, int pageIndex)
    : QWidget(parent), CLogClient(LOGNAME_BASE_SCANNER_DRIVER_UI), m_nPageIndex(pageIndex) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Major version 6 is Windows Vista. A process without a matching manifest is told at most 6.2 on
  // newer systems, which still passes this test.
  m_nWindows6OrLater = GetVersionExW(&version) && version.dwMajorVersion > 5 ? 1 : 0;
  if (pageIndex == 1) BuildDriversPage();
}

CKXScannerQTModuleBase::~CKXScannerQTModuleBase() {
  // Null unless the page index was 1, and deleting null does nothing.
  delete m_pDriversConfig;
  if (m_pHAL) m_pHAL->Release();
  m_pHAL = nullptr;
}

bool CKXScannerQTModuleBase::HasAppsSettings() { return false; }

std::wstring CKXScannerQTModuleBase::GetFileVersion(std::wstring path) { return GetFileVersionString(path); }

int CKXScannerQTModuleBase::IsUserAdministrator() {
  PSID administrators = AdministratorsSid();
  if (administrators == nullptr) return 0;
  BOOL member = FALSE;
  // The null token means the caller's effective one. Only an enabled group counts, so under UAC an
  // administrator running unelevated gets 0 here, while TokenHasAdministratorsGroup returns 1.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member ? 1 : 0;
}

int CKXScannerQTModuleBase::TokenHasAdministratorsGroup() {
  HANDLE token = nullptr;
  // A thread has a token of its own only while impersonating; otherwise the first call fails and
  // the process token is used.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return 0;
  int found = 0;
  DWORD needed = 0;
  // This call is expected to fail: with no buffer it only reports the size needed.
  GetTokenInformation(token, TokenGroups, nullptr, 0, &needed);
  PSID administrators = AdministratorsSid();
  if (needed != 0 && administrators != nullptr) {
    // The SIDs that the group entries point to lie in this same buffer, so it must outlive the
    // loop.
    std::vector<BYTE> buffer(needed);
    if (GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed)) {
      const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
      // Attributes are ignored, so a group marked deny-only is found as well.
      for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
        if (EqualSid(groups->Groups[i].Sid, administrators)) found = 1;
    }
  }
  if (administrators) FreeSid(administrators);
  CloseHandle(token);
  return found;
}

HRESULT CKXScannerQTModuleBase::SendHALControl(LONG code, BSTR xmlIn, BSTR* xmlOut, VARIANT* bufIn, VARIANT* bufOut) {
  HRESULT hr = E_NOINTERFACE;
  try {
    FUNC_TRACE(L"SendHALControl");
    FUNC_TRACE_RESULT(SetReturnHResult, hr,
                      L"lControlCode = [0x%08X], strXMLIn=%s, pstrXMLOut=[0x%08X], pvBufIn=[0x%08X], pvBufOut=[0x%08X]",
                      code, xmlIn ? xmlIn : L"NULL", Address32(xmlOut), Address32(bufIn), Address32(bufOut));
    DWORD outAddress = 0;
    FUNC_TRACE_PARAMS(L"*pstrXMLOut=[0x%08X]", &outAddress, TPT_DWORD);
    if (m_pHAL == nullptr) return hr;
    BSTR orphan = nullptr;
    VARIANT localIn, localOut;
    VariantInit(&localIn);
    VariantInit(&localOut);
    BSTR* out = xmlOut ? xmlOut : &orphan;
    try {
      hr = lmn45::com::CheckResult(m_pHAL->raw_Control(code, xmlIn, out, bufIn ? bufIn : &localIn,
                                                       bufOut ? bufOut : &localOut));
    } catch (const _com_error& error) {
      hr = error.Error();
      LOG_ERROR(L"SendHALControl Exception caught. Error = 0x%08X, Description: %s", hr, error.ErrorMessage());
    }
    // With a caller's xmlOut this reads the caller's own variable even after a failed call, so it
    // should be initialised beforehand.
    outAddress = Address32(*out);
    if (orphan) {
      LOG_WARN(L"SendHALControl losing orphaned XML output: %s", orphan);
      SysFreeString(orphan);
    }
    // Only the local variants are cleared; whatever the HAL put into the caller's bufOut stays the
    // caller's to clear.
    VariantClear(&localIn);
    VariantClear(&localOut);
    return hr;
  } catch (...) {
    // An exception after a successful HAL call finds hr at S_OK, which must not be reported as
    // success, so it becomes E_UNEXPECTED. An earlier failure code is kept.
    return hr < 0 ? hr : E_UNEXPECTED;
  }
}

QString CKXScannerQTModuleBase::NotAskingKeyPath() const {
  return QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrelon\\FWUpdater\\") +
         QString::fromStdWString(FriendlyNameWithoutSuffix(m_strFriendlyName));
}

int CKXScannerQTModuleBase::isFirmwareCheckEnabled() {
  lmn45::registry::RegistrySettings settings(NotAskingKeyPath().toStdWString());
  // Only 2 turns the check off: 0, 1 and the default of 0 all give 1.
  return settings.ValueInt(L"NotAsking", 0) != 2 ? 1 : 0;
}

void CKXScannerQTModuleBase::setNotAsking(int value) {
  FUNC_TRACE(L"zelfwupdater::setNotAsking");
  if (CFuncTrace* trace = _funcTrace.Get()) {
    if ((_getDataFlag() & LEC_INFO) != 0 && GetLogObject() != nullptr) trace->Trace(L"Value: %d", value);
  }
  lmn45::registry::RegistrySettings settings(NotAskingKeyPath().toStdWString());
  settings.SetValueDword(L"NotAsking", static_cast<DWORD>(value));
}

void CKXScannerQTModuleBase::UpdateAppsSettings() {}

void CKXScannerQTModuleBase::AlignSpinBoxPrefix(QSpinBox* reference, QSpinBox* box) {
  if (reference == nullptr || box == nullptr) return;
  // Two spaces stand in for each missing digit: maxima of 1000 and 50 differ by two digits, giving
  // a prefix of four spaces. If box has as many digits or more, its present prefix is left alone.
  int missing = QString::number(reference->maximum()).size() - QString::number(box->maximum()).size();
  if (2 * missing >= 1 && 2 * missing <= 18) box->setPrefix(QString(2 * missing, QLatin1Char(' ')));
}

// The order matters: the GUID yields the key path, the key yields the friendly name and HAL model,
// and these yield the title and INI folder.
void CKXScannerQTModuleBase::setGuid(QString& guid) {
  m_strDeviceGuid = guid.toStdWString();
  m_strDeviceKeyPath = FindDeviceKeyByHalClsid(m_strDeviceGuid);
  m_strFriendlyName = ReadDeviceRegistryValue(m_strDeviceKeyPath, L"FriendlyName");
  m_strHalModel = ReadDeviceRegistryValue(m_strDeviceKeyPath, L"HAL_MODEL");
  m_strWindowTitle = QString::fromStdWString(m_strFriendlyName) + QStringLiteral(" ") +
                     QCoreApplication::translate("KXScannerQTModuleConfigPanel", "Properties");
  // Emptied first so that an earlier device's folder cannot remain if the lookup leaves the string
  // untouched.
  m_strIniFolder.clear();
  GetProgramFilesX86Path(m_strHalModel, m_strIniFolder);
}

void CKXScannerQTModuleBase::setModule_Instance(IDispatch* instance) {
  if (instance != static_cast<IDispatch*>(m_pHAL)) {
    IZELHAL* previous = m_pHAL;
    m_pHAL = nullptr;
    // QueryInterface adds the reference this object owns; the caller keeps its own. The previous
    // pointer is released only afterwards, so an object reached through both pointers cannot be
    // destroyed in between.
    if (instance == nullptr || FAILED(instance->QueryInterface(IID_IZELHAL, reinterpret_cast<void**>(&m_pHAL))))
      m_pHAL = nullptr;
    if (previous) previous->Release();
  }
  // Runs even when the pointer is unchanged or the interface was refused, so an override must cope
  // with a null HAL.
  RefreshPanels();
}

int CKXScannerQTModuleBase::getModuleType() { return 1; }

QStringList CKXScannerQTModuleBase::getModelCodes() { return QStringList{m_strModelCode}; }

const QString& CKXScannerQTModuleBase::getModelCode() { return m_strModelCode; }

// Each call allocates a new pixmap that nothing here keeps, so the caller must delete it. Unlisted
// ids, 0 included, get the general scanner picture.
QPixmap* CKXScannerQTModuleBase::getImage(unsigned int id) const {
  switch (id) {
    case 1:
    case 2: return new QPixmap(QStringLiteral(":/images/AppIcon2.png"));
    case 3: return new QPixmap(QStringLiteral(":/images/JTConnector.png"));
    case 4: return new QPixmap(QStringLiteral(":/images/JTLogo.png"));
    case 5: return new QPixmap(QStringLiteral(":/images/CalibrateScanner.png"));
    case 6: return new QPixmap(QStringLiteral(":/images/CleanScanner.png"));
    default: return new QPixmap(QStringLiteral(":/images/Scanner.png"));
  }
}

bool CKXScannerQTModuleBase::isModuleEnabled() { return true; }

// The reference is to a member, so it is valid only as long as this widget lives.
const QString& CKXScannerQTModuleBase::getScannerName() { return m_strDisplayName; }

const QString& CKXScannerQTModuleBase::getPanelStyleSheet() { return m_strPanelStyleSheet; }

const QString& CKXScannerQTModuleBase::getPanelFontFamily() { return m_strPanelFontFamily; }

// The base hands the text back unchanged, and setScannerString discards its argument, so neither
// has any effect unless overridden.
QString CKXScannerQTModuleBase::mapScannerString(QString text) { return text; }

void CKXScannerQTModuleBase::setScannerString(QString) {}

int CKXScannerQTModuleBase::getScannerValue1() { return 0; }

int CKXScannerQTModuleBase::getScannerValue2() { return 0; }
