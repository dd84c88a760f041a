// The switches, and what registration writes and removes: the AppID, the class of the
// instance, the device-key values, the AppID's permissions and the service.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "halsvc/Registration.h"
#include "halsvc/Switches.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "platform/com/RegistryText.h"
#include "platform/com/Security.h"
#include "platform/com/TypeLib.h"
#include "platform/com/testing/TypeLibraryRead.h"
#include "platform/registry/Registry.h"
#include "platform/security/Acl.h"
#include "platform/security/SecurityDescriptor.h"
#include "platform/security/Token.h"
#include "platform/services/Services.h"
#include "platform/services/manager/ServiceControlManager.h"
#include "platform/testing/TempRoot.h"

namespace lmn45::halsvc {
namespace {

using lmn45::platform::services::ServiceControlManager;

// The sign may be a hyphen or a slash, and the word has to match as a whole, whatever its case.
// The last case shows that a word which is no switch does not end the search: "-Embedding" is
// passed over and "/Service" is found.
TEST(SwitchTest, WordsAfterHyphenOrSlashInAnyCase) {
  struct Case {
    std::vector<std::wstring> arguments;
    Switch expected;
  };
  const Case cases[] = {
      {{L"-RegServer"}, Switch::RegServer},
      {{L"/regserver"}, Switch::RegServer},
      {{L"-REGSERVER"}, Switch::RegServer},
      {{L"/UnregServer"}, Switch::UnregServer},
      {{L"-regserverperuser"}, Switch::RegServerPerUser},
      {{L"/UnregServerPerUser"}, Switch::UnregServerPerUser},
      {{L"-Service"}, Switch::Service},
      {{L"/service"}, Switch::Service},
      {{L"-Embedding"}, Switch::None},
      {{L"RegServer"}, Switch::None},       // no switch sign
      {{L"-RegServerX"}, Switch::None},     // not the whole word
      {{L"-Reg"}, Switch::None},
      {{}, Switch::None},
      {{L"-Embedding", L"/Service"}, Switch::Service},
  };
  for (const Case& c : cases) {
    // The case without arguments has no first element, so the trace checks for that before it
    // reads one.
    SCOPED_TRACE(::testing::Message() << c.arguments.size() << " arguments, first "
                                    << (c.arguments.empty() ? "" : std::string(c.arguments[0].begin(), c.arguments[0].end())));
    EXPECT_EQ(FindSwitch(c.arguments), c.expected);
  }
}

// The path is relative to a root key, so the same text serves the machine's classes and, in the
// per-user test, the user's.
std::wstring ClassesKey(const std::wstring& below) { return L"Software\\Classes\\" + below; }

// A key that cannot be opened for reading counts as missing, whatever the error.
bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A value's type and raw bytes, or false.
bool RawValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD* type, std::vector<BYTE>* bytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  // Asks for the type and size without a buffer; the second query fetches the data into a vector
  // of that size. A missing value fails here and skips the second query.
  LONG rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
  bytes->assign(size, 0);
  if (rc == ERROR_SUCCESS) rc = RegQueryValueExW(key, name, nullptr, type, bytes->data(), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// A null name means the key's default value. The ASSERTs leave this helper only, so the calling
// test goes on to its next check after a failure.
void ExpectString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  SCOPED_TRACE(::testing::Message() << std::string(path.begin(), path.end()) << " "
                                  << (name ? std::string(name, name + wcslen(name)) : std::string("(default)")));
  DWORD type = 0;
  std::vector<BYTE> bytes;
  ASSERT_TRUE(RawValue(root, path, name, &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The string with its terminator counted (a count of characters at this interface).
  ASSERT_EQ(bytes.size(), (text.size() + 1) * sizeof(wchar_t));
  // Reading one character beyond the text is covered by the size check above: for "ab" three
  // characters must be stored, the last one the terminator.
  std::wstring stored(reinterpret_cast<const wchar_t*>(bytes.data()), text.size() + 1);
  EXPECT_EQ(stored, text + L'\0');
}

// Gives the tests one parsed instance, device key 0003 and digit 7, in a root of their own. The
// expected key paths are derived from that identity, so they follow the name parsed in SetUp.
class RegistrationTest : public ::testing::Test {
 protected:
  // The device key has to exist before registration, because SetCLSID fails without it. The AppID
  // parent key is made here too, and the removal test expects it to outlast the instance's own
  // keys.
  void SetUp() override {
    ASSERT_EQ(ParseInstanceName(L"C:\\Program Files\\Kestrelon\\LMN45\\lmn45halsvc_0003_7.exe", &m_identity), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_identity.deviceKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\AppID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::wstring AppIdKey() const { return ClassesKey(L"AppID\\" + m_identity.appId); }
  std::wstring ExeKey() const { return ClassesKey(L"AppID\\lmn45halsvc_0003_7.EXE"); }
  std::wstring ClassKey() const { return ClassesKey(L"CLSID\\" + m_identity.clsidText); }
  // The 7 at the end is the instance digit, so this has to change together with the name parsed in
  // SetUp.
  static constexpr const wchar_t* kProgId = L"ZELHALLMN45Service.ZELHALLMN45_7";

  // As a member it is constructed before SetUp runs, so the keys made there go into this root.
  lmn45::testing::TempRoot m_root{lmn45::testing::TempRoot::Staged};
  InstanceIdentity m_identity;
};

// The first flag of RegisterAppId asks for a service, the second for the user's classes instead of
// the machine's; RegisterServer takes the latter alone. With both false this is a plain local
// server for the whole machine.
TEST_F(RegistrationTest, RegServerWritesTheAppIdTheClassAndTheDeviceKey) {
  ASSERT_EQ(RegisterAppId(m_identity, false, false), S_OK);
  ASSERT_EQ(RegisterServer(m_identity, false), S_OK);
  HKEY m = HKEY_LOCAL_MACHINE;
  ExpectString(m, AppIdKey(), nullptr, L"lmn45halsvc_0003_7");
  ExpectString(m, ExeKey(), L"AppID", m_identity.appId);
  DWORD type = 0;
  std::vector<BYTE> bytes;
  // These two values belong to registration as a service, so a plain local server must not have
  // them.
  EXPECT_FALSE(RawValue(m, AppIdKey(), L"LocalService", &type, &bytes));
  EXPECT_FALSE(RawValue(m, AppIdKey(), L"LaunchPermission", &type, &bytes));

  std::wstring progId = kProgId;
  // The versioned and the plain ProgID carry the same text and class. CurVer, checked below,
  // stands under the plain one and leads to the versioned one.
  for (const std::wstring& id : {progId + L".1", progId}) {
    ExpectString(m, ClassesKey(id), nullptr, L"ZELHALLMN45_7 Class");
    ExpectString(m, ClassesKey(id + L"\\CLSID"), nullptr, m_identity.clsidText);
  }
  ExpectString(m, ClassesKey(progId + L"\\CurVer"), nullptr, progId + L".1");
  ExpectString(m, ClassKey(), nullptr, L"ZELHALLMN45_7 Class");
  ExpectString(m, ClassKey(), L"AppID", m_identity.appId);
  ExpectString(m, ClassKey() + L"\\ProgID", nullptr, progId + L".1");
  ExpectString(m, ClassKey() + L"\\VersionIndependentProgID", nullptr, progId);
  ExpectString(m, ClassKey() + L"\\LocalServer32", nullptr, m_identity.modulePath);
  ExpectString(m, ClassKey() + L"\\TypeLib", nullptr, L"{DBBEE28D-C8AA-4807-80B8-56DD10890B79}");
  EXPECT_TRUE(KeyExists(m, ClassKey() + L"\\Implemented Categories\\{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}"));
  // IZELHAL can be marshaled: its library is registered.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"Interface\\{7844D642-12BB-435B-B110-636EBA93D706}"));
  // The class's TypeLib names the service's own library, registered from its file.
  const std::wstring library = ClassesKey(L"TypeLib\\{DBBEE28D-C8AA-4807-80B8-56DD10890B79}\\1.0");
  ExpectString(m, library, nullptr, L"ZELHALLMN45Service 1.0 Type Library");
  ExpectString(m, library + L"\\0\\win64", nullptr, L"C:\\Program Files\\Kestrelon\\LMN45\\ZELHALLMN45Service.tlb");
  ITypeLib* typeLib = nullptr;
  // REGKIND_NONE loads the library without registering it, so this check cannot create the keys
  // that the test looks for.
  ASSERT_EQ(LoadTypeLibEx(L"C:\\Program Files\\Kestrelon\\LMN45\\ZELHALLMN45Service.tlb", REGKIND_NONE, &typeLib), S_OK);
  BSTR name = nullptr;
  // Index -1 asks for the name of the library itself, not of a type in it.
  EXPECT_EQ(typeLib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name, SysStringLen(name)), L"ZELHALLMN45ServiceLib");
  SysFreeString(name);
  // The ten coclasses, creatable plain or aggregated, IZELHAL their default interface and
  // IZELHALEvents their default source, both from the registered ZELHALLib.
  const wchar_t* const kClasses[] = {
      L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}", L"{404DFE78-CD04-4CD5-BB19-E626504E31FF}",
      L"{943A565F-CAB6-4B5C-9BCB-D40B45AFCBD6}", L"{E1868875-F7B8-421C-BC9A-880A892F1C3D}",
      L"{5290909C-73F9-44F7-A8F1-A88284CAFAD0}", L"{521977FC-4B8D-42FA-B1B9-2708C0D5753B}",
      L"{3D6CB90D-2EFB-453B-A40B-29E13E79DD85}", L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}",
      L"{6DB2D701-AA6C-4E7C-8C80-22BB93369201}", L"{BD85C362-5AB6-46B3-88A5-8629D0390D85}"};
  // An ASSERT, because the loop below uses the same index for the table and for the library.
  ASSERT_EQ(typeLib->GetTypeInfoCount(), std::size(kClasses));
  // Position matters: entry d of the library must be the coclass of digit d, with that digit in
  // its name and the CLSID from row d. A library with the right classes in another order fails.
  for (UINT d = 0; d < std::size(kClasses); ++d) {
    SCOPED_TRACE(d);
    lmn45::com::testing::Coclass expected{L"ZELHALLMN45_" + std::to_wstring(d),
                                          L"ZELHALLMN45_" + std::to_wstring(d) + L" Class",
                                          {},
                                          TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE,
                                          {{L"IZELHAL", IID_IZELHAL, IMPLTYPEFLAG_FDEFAULT},
                                           {L"IZELHALEvents", IID_IZELHALEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
    // The braces above leave the CLSID empty; it is parsed from the text here, before the whole
    // record is compared.
    ASSERT_EQ(CLSIDFromString(kClasses[d], &expected.clsid), S_OK);
    EXPECT_EQ(lmn45::com::testing::CoclassAt(typeLib, d), expected);
  }
  typeLib->Release();

  struct DeviceValue {
    const wchar_t* name;
    const wchar_t* text;
  };
  // HAL_CLSID must be the CLSID of digit 7, the same text as row 7 of kClasses above.
  const DeviceValue strings[] = {
      {L"HAL_CLSID", L"{1531C574-857D-4A71-B2F9-773D2A8FFA9D}"},
      {L"INPROC_CLSID", L"{C768205E-4E6E-4E8E-8030-93697C3943A6}"},
      {L"CONFIG_UI", L"lmn45cfgui.dll"},
      {L"WIA_DRIVER", L"lmn45wiat.DLL"},
      {L"WIA_UI", L"lmn45wui.DLL"},
      {L"FIRMWARE_UPDATER", L"zelfirmtool.exe"},
      {L"COLOR_QA", L"ColorQA.xml"},
      {L"IMAGE_PROCESSING", L"OEM1"},
  };
  for (const DeviceValue& value : strings) ExpectString(m, m_identity.deviceKey, value.name, value.text);
  // Read raw because ExpectString accepts REG_SZ only. The four zero bytes are a DWORD of 0.
  ASSERT_TRUE(RawValue(m, m_identity.deviceKey, L"STI_ESC", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, (std::vector<BYTE>{0, 0, 0, 0}));
}

// Unregistering goes in the reverse order, the class first and then its AppID. Both registrations
// are asserted, so that a missing key afterwards means it was removed.
TEST_F(RegistrationTest, UnregServerRemovesWhatRegServerWroteButTheSharedKeys) {
  ASSERT_EQ(RegisterAppId(m_identity, false, false), S_OK);
  ASSERT_EQ(RegisterServer(m_identity, false), S_OK);
  ASSERT_EQ(UnregisterServer(m_identity, false), S_OK);
  ASSERT_EQ(UnregisterAppId(m_identity, false), S_OK);
  HKEY m = HKEY_LOCAL_MACHINE;
  std::wstring progId = kProgId;
  // Keys named after this instance: its AppID under both the GUID and the program name, its class
  // and both ProgIDs. The parents checked below hold other entries too and have to stay.
  const std::wstring gone[] = {AppIdKey(), ExeKey(), ClassKey(), ClassesKey(progId), ClassesKey(progId + L".1")};
  for (const std::wstring& key : gone) EXPECT_FALSE(KeyExists(m, key)) << std::string(key.begin(), key.end());
  EXPECT_TRUE(KeyExists(m, ClassesKey(L"AppID")));
  EXPECT_TRUE(KeyExists(m, ClassesKey(L"CLSID")));
  // the type libraries serve every instance: they stay
  EXPECT_TRUE(KeyExists(m, ClassesKey(L"TypeLib\\{DBBEE28D-C8AA-4807-80B8-56DD10890B79}\\1.0")));
  // the device key keeps its values
  ExpectString(m, m_identity.deviceKey, L"HAL_CLSID", m_identity.clsidText);
}

// Checks both roots: the class and the type library must appear under the current user, and
// neither may appear under the machine. Removal has to be given the same per-user flag as
// registration.
TEST_F(RegistrationTest, PerUserRegistrationWritesTheUsersClasses) {
  ASSERT_EQ(RegisterAppId(m_identity, false, true), S_OK);
  ASSERT_EQ(RegisterServer(m_identity, true), S_OK);
  ExpectString(HKEY_CURRENT_USER, ClassKey() + L"\\LocalServer32", nullptr, m_identity.modulePath);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, ClassesKey(L"TypeLib\\{DBBEE28D-C8AA-4807-80B8-56DD10890B79}\\1.0")));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassesKey(L"TypeLib\\{DBBEE28D-C8AA-4807-80B8-56DD10890B79}")));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey()));
  ASSERT_EQ(UnregisterServer(m_identity, true), S_OK);
  ASSERT_EQ(UnregisterAppId(m_identity, true), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ClassKey()));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, AppIdKey()));
}

// Covers two ways to lack a device key. "_3_7" has no four-character number, so its identity has
// an empty key path. "_0009_7" gives a path, but SetUp created just 0003, so that key does not
// exist. Both names parse with 0, so the failure comes from SetCLSID and not from the name.
TEST_F(RegistrationTest, SetClsidFailsWithoutADeviceKey) {
  InstanceIdentity noKey;
  ASSERT_EQ(ParseInstanceName(L"C:\\x\\lmn45halsvc_3_7.exe", &noKey), 0);
  EXPECT_EQ(SetCLSID(noKey), E_FAIL);
  InstanceIdentity missingKey;
  ASSERT_EQ(ParseInstanceName(L"C:\\x\\lmn45halsvc_0009_7.exe", &missingKey), 0);
  EXPECT_EQ(SetCLSID(missingKey), E_FAIL);
}

// Takes the descriptor apart through the security calls instead of comparing bytes, so a failure
// tells which part is wrong: the form, the owner and group, or one entry of the list.
TEST_F(RegistrationTest, PermissionDescriptorOwnedByTheUserGrantsComExecuteToThreeGroups) {
  using namespace lmn45::security;
  SidBytes user = TokenUserSid();
  std::vector<BYTE> bytes;
  ASSERT_EQ(BuildComPermissionDescriptor(user, &bytes), S_OK);
  PSECURITY_DESCRIPTOR descriptor = bytes.data();
  ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  // Self-relative form keeps offsets instead of pointers, which lets the bytes be stored as a
  // registry value. The length check shows that the vector holds the descriptor and nothing after
  // it.
  EXPECT_TRUE(control & SE_SELF_RELATIVE);
  EXPECT_EQ(GetSecurityDescriptorLength(descriptor), bytes.size());
  PSID owner = nullptr, group = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
  ASSERT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
  // The registering user is both owner and primary group.
  EXPECT_TRUE(EqualSid(owner, user.data()));
  EXPECT_TRUE(EqualSid(group, user.data()));
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  ASSERT_TRUE(present);
  // An ASSERT on exactly three, since the loop below fetches entries 0 to 2. A further entry would
  // grant access to someone not listed here.
  ASSERT_EQ(list->AceCount, 3);
  // The order is part of the check: entry i is compared with row i, so the system account must
  // come first and authenticated users last.
  const WELL_KNOWN_SID_TYPE granted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinAuthenticatedUserSid};
  for (DWORD i = 0; i < 3; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(list, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Mask 1 is the COM execute right alone; an entry with further rights fails.
    EXPECT_EQ(allowed->Mask, 1u);
    EXPECT_TRUE(EqualSid(SidOfAce(ace), WellKnownSid(granted[i]).data()));
  }
  // The entries were compared one by one above; this asks the access check itself whether the user
  // who runs the test is let in.
  EXPECT_TRUE(lmn45::com::GrantsComAccess(descriptor, getuid()));
}

// The service flag is true because the permissions are written for a service, and the fourth
// argument replaces the default registering user with a malformed SID. An empty SID counts as
// malformed too.
TEST_F(RegistrationTest, AnInvalidRegisteringUserIsAFailureAndWritesNoPermissions) {
  std::vector<lmn45::security::SidBytes> invalid = {{}, {9, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}, {1, 16, 0, 0, 0, 0, 0, 5}};
  for (const auto& user : invalid) {
    HRESULT hr = RegisterAppId(m_identity, true, false, user);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // Both permission values are looked for after each SID. The AppID key is the same in each
    // round, so a value written for one SID would also show in the rounds after it.
    EXPECT_FALSE(RawValue(HKEY_LOCAL_MACHINE, AppIdKey(), L"LaunchPermission", &type, &bytes));
    EXPECT_FALSE(RawValue(HKEY_LOCAL_MACHINE, AppIdKey(), L"AccessPermission", &type, &bytes));
  }
}

// Adds a running service control manager to the registered-instance fixture, for the tests in
// which RegisterAppId installs or removes a service.
class ServiceRegistrationTest : public RegistrationTest {
 protected:
  void SetUp() override {
    // The base goes first, so the identity and the keys are in place when the manager starts.
    RegistrationTest::SetUp();
    std::string error;
    m_manager = ServiceControlManager::Start(&error);
    ASSERT_NE(m_manager, nullptr) << error;
  }
  // TearDown runs before the members are destroyed, so the manager ends while m_root still exists.
  void TearDown() override { m_manager.reset(); }

  // The configuration of the instance's service, or false when there is none.
  bool ServiceConfig(std::vector<BYTE>* buffer) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // Without a manager or without the service the handle stays null, and the function returns
    // false.
    SC_HANDLE service = manager ? OpenServiceW(manager, m_identity.serviceName.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    bool found = service != nullptr;
    if (service) {
      DWORD needed = 0;
      // Called without a buffer to learn the size; its failure is expected, and needed is what
      // counts.
      QueryServiceConfigW(service, nullptr, 0, &needed);
      buffer->assign(needed, 0);
      // The structure and the strings it points to share this buffer, so the caller has to keep
      // the buffer unchanged while it reads the configuration.
      found = QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer->data()), needed, &needed);
      CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
    return found;
  }

  std::unique_ptr<ServiceControlManager> m_manager;
};

// Without a fourth argument the permissions are those for the user of the current token, which is
// why the expected bytes are built from TokenUserSid.
TEST_F(ServiceRegistrationTest, ServiceSwitchWritesLocalServicePermissionsAndInstallsTheService) {
  ASSERT_EQ(RegisterAppId(m_identity, true, false), S_OK);
  ExpectString(HKEY_LOCAL_MACHINE, AppIdKey(), L"LocalService", L"lmn45halsvc_0003_7");
  std::vector<BYTE> expected;
  ASSERT_EQ(BuildComPermissionDescriptor(lmn45::security::TokenUserSid(), &expected), S_OK);
  // Launching and accessing get the same descriptor, byte for byte.
  for (const wchar_t* name : {L"LaunchPermission", L"AccessPermission"}) {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(RawValue(HKEY_LOCAL_MACHINE, AppIdKey(), name, &type, &bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(bytes, expected);
  }
  std::vector<BYTE> buffer;
  ASSERT_TRUE(ServiceConfig(&buffer));
  auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
  // Masked before comparing, so other bits of the service type do not matter.
  EXPECT_EQ(config->dwServiceType & SERVICE_WIN32_OWN_PROCESS, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config->dwStartType, SERVICE_AUTO_START);
  EXPECT_EQ(config->dwErrorControl, SERVICE_ERROR_NORMAL);
  // The stored path is in quotes because it has a space in "Program Files"; unquoted, the command
  // line could be split there.
  EXPECT_EQ(std::wstring(config->lpBinaryPathName), L"\"" + m_identity.modulePath + L"\"");
  // The dependencies are a list of strings, each with its own terminator, so this compares the
  // first entry.
  EXPECT_EQ(std::wstring(config->lpDependencies), L"RPCSS");
  EXPECT_EQ(std::wstring(config->lpDisplayName), L"lmn45halsvc_0003_7");
  // registering again keeps the one service
  EXPECT_EQ(RegisterAppId(m_identity, true, false), S_OK);
  // Refills buffer, so config must not be read after this line.
  EXPECT_TRUE(ServiceConfig(&buffer));
}

// Goes from a service back to a plain local server by registering again, with no unregistering
// between. The service and the LocalService value must go, while the AppID key stays with its
// default value.
TEST_F(ServiceRegistrationTest, RegServerOnAnInstalledServiceRemovesItAndItsLocalService) {
  ASSERT_EQ(RegisterAppId(m_identity, true, false), S_OK);
  std::vector<BYTE> buffer;
  // Asserted so that the missing service below is known to have been there before.
  ASSERT_TRUE(ServiceConfig(&buffer));
  ASSERT_EQ(RegisterAppId(m_identity, false, false), S_OK);
  EXPECT_FALSE(ServiceConfig(&buffer));
  DWORD type = 0;
  std::vector<BYTE> bytes;
  EXPECT_FALSE(RawValue(HKEY_LOCAL_MACHINE, AppIdKey(), L"LocalService", &type, &bytes));
  ExpectString(HKEY_LOCAL_MACHINE, AppIdKey(), nullptr, L"lmn45halsvc_0003_7");
}

// UnregisterAppId alone has to remove the service together with the AppID key; no class was
// registered here, so UnregisterServer is not needed.
TEST_F(ServiceRegistrationTest, UnregServerRemovesTheService) {
  ASSERT_EQ(RegisterAppId(m_identity, true, false), S_OK);
  ASSERT_EQ(UnregisterAppId(m_identity, false), S_OK);
  std::vector<BYTE> buffer;
  EXPECT_FALSE(ServiceConfig(&buffer));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, AppIdKey()));
}

}  // namespace
}  // namespace lmn45::halsvc
