/*
 * Registers and removes one service instance by running resource scripts for the registry keys,
 * then adding by hand what the scripts leave out: binary permissions, type libraries, device-key
 * values and the service entry. RegisterAppId and UnregisterAppId both start with Uninstall, so
 * the service is gone before its AppID changes. RegisterServer handles the COM class and ends with
 * SetCLSID. Steps run in order and stop at the first error that counts; nothing already written is
 * rolled back. Win32 codes become HRESULTs on the way out, while Install and Uninstall answer with
 * a bool and tell the user the reason in a message box.
 */
#include "halsvc/Registration.h"

#include "halsvc/ServiceTypeLibrary.h"
#include "interfaces/ZelTypeLibraries.h"
#include "platform/com/TypeLib.h"
#include "platform/com/RegistryText.h"
#include "platform/eventlog/MessageBox.h"
#include "platform/registry/Registry.h"
#include "platform/resource/Resource.h"
#include "platform/security/Acl.h"
#include "platform/security/SecurityDescriptor.h"
#include "platform/security/Token.h"
#include "platform/services/Services.h"

namespace lmn45::halsvc {
namespace {

// The script's text from this module's resources.
HRESULT RunScript(const InstanceIdentity& identity, WORD script, bool doRegister, bool perUser) {
  // The function's own address serves as the anchor, so the resource is looked up in the module
  // that contains this code, whichever process has loaded it.
  std::wstring text = LoadRegistrarScript(reinterpret_cast<const void*>(&RunScript), script);
  if (text.empty()) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  return RunRegistrarScript(text, RegistrarReplacements(identity), doRegister, perUser);
}

void ShowMessage(const InstanceIdentity& identity, const wchar_t* text) {
  MessageBoxW(nullptr, text, identity.serviceName.c_str(), MB_OK);
}

// Whether a service of the instance's name exists (opened for its configuration).
bool ServiceExists(const InstanceIdentity& identity) {
  // Connect and query rights are enough here, unlike the full access Install asks for. A manager
  // or service that cannot be opened also counts as absent.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE service = OpenServiceW(manager, identity.serviceName.c_str(), SERVICE_QUERY_CONFIG);
  bool exists = service != nullptr;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return exists;
}

// HKCR\AppID of the classes root the registration writes to, opened for writing.
LONG OpenAppIdRoot(bool perUser, HKEY* key) {
  std::wstring prefix;
  HKEY root = lmn45::com::reg::ClassesRoot(perUser, &prefix);
  // The prefix is joined directly to "AppID", so a prefix that is not empty must end in its own
  // backslash. The key is opened, not created.
  return RegOpenKeyExW(root, (prefix + L"AppID").c_str(), 0, KEY_WRITE | KEY_READ, key);
}

// The service's type library file, registered per machine or per user.
HRESULT RegisterServiceTypeLibrary(bool perUser) {
  ITypeLib* typeLib = nullptr;
  // REGKIND_NONE loads the library without registering it, which leaves the choice between user
  // and machine to the next step.
  HRESULT hr = LoadTypeLibEx(kServiceTypeLibraryPath, REGKIND_NONE, &typeLib);
  if (FAILED(hr)) return hr;
  hr = perUser ? RegisterTypeLibForUser(typeLib, kServiceTypeLibraryPath, nullptr)
               : RegisterTypeLib(typeLib, kServiceTypeLibraryPath, nullptr);
  typeLib->Release();
  return hr;
}

LONG WriteBinary(HKEY key, const wchar_t* name, const std::vector<BYTE>& data) {
  // The result is ignored because the value is usually missing on a first registration. Once it is
  // deleted, a failed write leaves no value instead of an outdated one.
  RegDeleteValueW(key, name);
  return RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
}

}  // namespace

Replacements RegistrarReplacements(const InstanceIdentity& identity) {
  // The keys are the names that scripts write between percent signs. Removing or renaming one
  // makes every script that still uses it fail with E_UNEXPECTED.
  return {{L"APPID", identity.appId},
          {L"HAL_NAME", identity.serviceName},
          {L"SHORT_NAME", identity.shortName},
          {L"INSTANCE_NUMBER", identity.instanceNumber},
          {L"HAL_CLSID", identity.clsidText},
          {L"TLB_ID", identity.tlbId},
          {L"MODULE", identity.modulePath},
          {L"ZEL_HAL_CATEGORY_ID", identity.categoryId}};
}

HRESULT BuildComPermissionDescriptor(const lmn45::security::SidBytes& user, std::vector<BYTE>* selfRelative) {
  using namespace lmn45::security;
  PSID userSid = const_cast<BYTE*>(user.data());
  // The order matters: an empty vector may have no data to point at, and GetLengthSid is defined
  // only for a valid SID.
  if (user.empty() || !IsValidSid(userSid) || GetLengthSid(userSid) > user.size()) return E_INVALIDARG;
  SidBytes system = WellKnownSid(WinLocalSystemSid), admins = WellKnownSid(WinBuiltinAdministratorsSid),
           users = WellKnownSid(WinAuthenticatedUserSid);
  // The list needs its 8-byte header and, per entry, 8 bytes plus the SID. With SIDs of 12 bytes
  // (SYSTEM), 16 (administrators) and 12 (authenticated users) that is 8 + 20 + 24 + 20 = 72.
  DWORD aclLength = sizeof(ACL);
  for (SidBytes* sid : {&system, &admins, &users}) aclLength += AceLength(sid->data());
  std::vector<BYTE> acl(aclLength);
  auto* list = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(list, aclLength, ACL_REVISION)) return HRESULT_FROM_WIN32(GetLastError());
  for (SidBytes* sid : {&system, &admins, &users})
    if (!AddAccessAllowedAce(list, ACL_REVISION, 1, sid->data())) return HRESULT_FROM_WIN32(GetLastError());
  // The absolute form only points at the user's SID and the list, so both must stay alive until
  // MakeSelfRelativeSD has copied them into one block.
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&absolute, userSid, FALSE) || !SetSecurityDescriptorGroup(&absolute, userSid, FALSE) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, list, FALSE))
    return HRESULT_FROM_WIN32(GetLastError());
  DWORD length = 0;
  // This call is expected to fail: with no buffer it only reports the needed length.
  MakeSelfRelativeSD(&absolute, nullptr, &length);
  selfRelative->assign(length, 0);
  if (!MakeSelfRelativeSD(&absolute, selfRelative->data(), &length)) return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

HRESULT RegisterAppId(const InstanceIdentity& identity, bool service, bool perUser) {
  return RegisterAppId(identity, service, perUser, lmn45::security::TokenUserSid());
}

// Uninstall comes first because Install leaves an existing service as it is; without it, a changed
// module path would never reach the service. It also means that registering with service false
// leaves no service behind.
HRESULT RegisterAppId(const InstanceIdentity& identity, bool service, bool perUser,
                      const lmn45::security::SidBytes& user) {
  if (!Uninstall(identity)) return E_FAIL;
  HRESULT hr = RunScript(identity, kAppIdScript, true, perUser);
  if (FAILED(hr)) return hr;
  HKEY appIdRoot = nullptr;
  LONG rc = OpenAppIdRoot(perUser, &appIdRoot);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  HKEY appId = nullptr;
  rc = RegCreateKeyExW(appIdRoot, identity.appId.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &appId, nullptr);
  // Closed before rc is tested, so the failure path does not leak it.
  RegCloseKey(appIdRoot);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  // COM starts the named service when LocalService is present, so it must be absent when the
  // module registers as a plain server. A missing value is no error.
  RegDeleteValueW(appId, L"LocalService");
  if (!service) {
    RegCloseKey(appId);
    return S_OK;
  }
  rc = SetStringValue(appId, L"LocalService", identity.serviceName);
  std::vector<BYTE> descriptor;
  // An invalid user SID is a failure, not the positive 1 a caller would read as success.
  hr = rc == ERROR_SUCCESS ? BuildComPermissionDescriptor(user, &descriptor) : HRESULT_FROM_WIN32(rc);
  if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(WriteBinary(appId, L"LaunchPermission", descriptor));
  if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(WriteBinary(appId, L"AccessPermission", descriptor));
  RegCloseKey(appId);
  if (FAILED(hr)) return hr;
  // The service is created last, when its launch and access permissions are already in place.
  return Install(identity) ? S_OK : E_FAIL;
}

HRESULT UnregisterAppId(const InstanceIdentity& identity, bool perUser) {
  // If the service cannot be removed, the registry stays untouched. Later, a missing AppID key
  // ends the call with its error before the script runs.
  if (!Uninstall(identity)) return E_FAIL;
  HKEY appIdRoot = nullptr;
  LONG rc = OpenAppIdRoot(perUser, &appIdRoot);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  HKEY appId = nullptr;
  rc = RegOpenKeyExW(appIdRoot, identity.appId.c_str(), 0, KEY_WRITE, &appId);
  RegCloseKey(appIdRoot);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  RegDeleteValueW(appId, L"LocalService");
  // Windows finishes deleting a key only when its last handle is closed, so this one goes before
  // the script runs backwards.
  RegCloseKey(appId);
  return RunScript(identity, kAppIdScript, false, perUser);
}

// Each step runs only if the one before succeeded. SetCLSID needs a device key, so an identity
// without one gets E_FAIL although the class and libraries are registered by then.
HRESULT RegisterServer(const InstanceIdentity& identity, bool perUser) {
  HRESULT hr = RunScript(identity, kClassScript, true, perUser);
  if (SUCCEEDED(hr)) hr = lmn45::zel::RegisterZelTypeLibraries(perUser);
  if (SUCCEEDED(hr)) hr = RegisterServiceTypeLibrary(perUser);
  if (SUCCEEDED(hr)) hr = SetCLSID(identity);
  return hr;
}

HRESULT UnregisterServer(const InstanceIdentity& identity, bool perUser) {
  return RunScript(identity, kClassScript, false, perUser);
}

HRESULT SetCLSID(const InstanceIdentity& identity) {
  // An empty subkey would open HKEY_LOCAL_MACHINE itself, and the values would land in its root.
  if (identity.deviceKey.empty()) return E_FAIL;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, identity.deviceKey.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    return E_FAIL;
  struct StringValue {
    const wchar_t* name;
    std::wstring text;
  };
  const StringValue strings[] = {
      {L"HAL_CLSID", identity.clsidText},      {L"INPROC_CLSID", kInprocClsid},
      {L"CONFIG_UI", L"lmn45cfgui.dll"},       {L"WIA_DRIVER", L"lmn45wiat.DLL"},
      {L"WIA_UI", L"lmn45wui.DLL"},            {L"FIRMWARE_UPDATER", L"zelfirmtool.exe"},
      {L"COLOR_QA", L"ColorQA.xml"},           {L"IMAGE_PROCESSING", L"OEM1"},
  };
  LONG rc = ERROR_SUCCESS;
  for (const StringValue& value : strings) {
    // The first failed write ends the loop and also skips STI_ESC below; values already written
    // stay.
    if (rc != ERROR_SUCCESS) break;
    rc = SetStringValue(key, value.name, value.text);
  }
  DWORD stiEsc = 0;
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExW(key, L"STI_ESC", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stiEsc), sizeof(stiEsc));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

bool Install(const InstanceIdentity& identity) {
  // An existing service counts as success and keeps its settings.
  if (ServiceExists(identity)) return true;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    ShowMessage(identity, L"Could not open Service Manager");
    return false;
  }
  // The quotes keep a path with spaces in one piece; unquoted, "C:\Program Files\x.exe" could be
  // tried as "C:\Program.exe".
  std::wstring binary = L"\"" + identity.modulePath + L"\"";
  // The dependency list ends with two nulls: the one written here and the literal's own.
  const wchar_t dependencies[] = L"RPCSS\0";
  SC_HANDLE service = CreateServiceW(manager, identity.serviceName.c_str(), identity.serviceName.c_str(),
                                     SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                     SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, dependencies, nullptr,
                                     nullptr);
  CloseServiceHandle(manager);
  if (!service) {
    ShowMessage(identity, L"Could not start service");
    return false;
  }
  CloseServiceHandle(service);
  return true;
}

bool Uninstall(const InstanceIdentity& identity) {
  // No service is success, which lets RegisterAppId call this on a first registration.
  if (!ServiceExists(identity)) return true;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    ShowMessage(identity, L"Could not open Service Manager");
    return false;
  }
  SC_HANDLE service = OpenServiceW(manager, identity.serviceName.c_str(), SERVICE_STOP | DELETE);
  if (!service) {
    CloseServiceHandle(manager);
    ShowMessage(identity, L"Could not open service");
    return false;
  }
  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    DWORD error = GetLastError();
    // A service that is already stopping refuses the control with this error and fills in status.
    // Neither that nor an inactive service is reported, and no stop failure prevents the deletion
    // below.
    bool stopping = error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && status.dwCurrentState == SERVICE_STOP_PENDING;
    if (error != ERROR_SERVICE_NOT_ACTIVE && !stopping) ShowMessage(identity, L"Could not stop service");
  }
  // DeleteService only marks the service; the entry disappears once it has stopped and all handles
  // are closed. Both handles are therefore closed before a message box can wait for the user.
  bool deleted = DeleteService(service) != FALSE;
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (!deleted) ShowMessage(identity, L"Could not delete service");
  return deleted;
}

}  // namespace lmn45::halsvc
