// The registrar: the HAL service's and the in-process HAL's scripts registered and unregistered
// per machine and per user, leaving exactly their keys; scripts that do not parse change nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/com/Registrar.h"
#include "platform/com/RegistryText.h"
#include "platform/com/testing/ClassesDump.h"
#include "platform/registry/Registry.h"
#include "platform/resource/Resource.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::com::Registrar;

using lmn45::com::testing::Classes;

// These ids go into the replacements and into the expected keys alike, so the two cannot drift
// apart.
const wchar_t kAppId[] = L"{5E5F227A-CC79-4EA6-A6B1-CA1D856BF241}";
const wchar_t kHalClsid[] = L"{F2CE7F7F-2DB8-4CBF-A292-4537D64D9258}";
const wchar_t kInProcClsid[] = L"{C768205E-4E6E-4E8E-8030-93697C3943A6}";

using Replacements = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

// The names are given without percent signs: a script writes %APPID% where it wants the value
// listed under APPID.
const Replacements kService = {
    {L"APPID", kAppId},
    {L"HAL_NAME", L"lmn45halsvc_0003_0"},
    {L"SHORT_NAME", L"LMN45"},
    {L"INSTANCE_NUMBER", L"0"},
    {L"HAL_CLSID", kHalClsid},
    {L"TLB_ID", L"{DBBEE28D-C8AA-4807-80B8-56DD10890B79}"},
    {L"MODULE", L"C:\\Program Files\\Kestrelon\\lmn45halsvc_0003_0.exe"},
    {L"ZEL_HAL_CATEGORY_ID", L"{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}"},
};

const Replacements kInProc = {
    {L"APPID", L"{F7F655C0-E727-4D72-AFCF-0B65D494AE47}"},
    {L"SHORT_NAME", L"LMN45"},
    {L"HAL_CLSID", kInProcClsid},
    {L"TLB_ID", L"{803488DB-A608-45D7-A748-36A320CD768D}"},
    {L"MODULE", L"C:\\Program Files\\Common Files\\Kestrelon\\lmn45halinproc.dll"},
    {L"ZEL_MODULE_CATEGORY_ID", L"{8457C2BA-C251-4067-96A9-020BBA31B91B}"},
    {L"QB_INPROC_NAME", L"lmn45halinproc"},
};

void Add(Registrar& registrar, const Replacements& replacements) {
  for (const auto& [key, item] : replacements) registrar.AddReplacement(key, item);
}

// One script resource with the replacements it needs and the registry contents expected after
// registering and after unregistering.
struct ScriptCase {
  const char* name;
  UINT resource;
  // Points at one of the namespace-level lists, which outlive every case.
  const Replacements* replacements;
  std::set<std::wstring> registered;  // the keys and values the script leaves
  std::set<std::wstring> kept;        // what unregistration leaves of them
};

// Builds the expected sets at run time because the CLSID path depends on the width of the process.
std::vector<ScriptCase> Cases() {
  // A 32-bit process registers its classes in the 32-bit view (ProgIDs and AppIDs are shared).
  const std::wstring clsid = sizeof(void*) == 4 ? L"Wow6432Node\\CLSID" : L"CLSID";
  std::wstring hal = clsid + L"\\" + kHalClsid;
  std::wstring inproc = clsid + L"\\" + kInProcClsid;
  // The name ending in .1 is the versioned ProgID; the shorter one is independent of the version
  // and points to it through CurVer.
  const std::wstring svc1 = L"ZELHALLMN45Service.ZELHALLMN45_0.1", svc = L"ZELHALLMN45Service.ZELHALLMN45_0";
  const std::wstring ip1 = L"ZELHALLMN45InProc.ZELHALLMN45InProc.1", ip = L"ZELHALLMN45InProc.ZELHALLMN45InProc";
  // Paths are relative to Software\Classes. An entry without brackets is a key, "key []=x" is its
  // default value and "key [name]=x" a named one. Each parent key is listed too, since the sets
  // are compared whole. The last set of a case holds the shared parent, AppID or CLSID, which
  // unregistration leaves in place.
  return {
      {"service AppID (101)",
       101,
       &kService,
       {L"AppID", std::wstring(L"AppID\\") + kAppId, std::wstring(L"AppID\\") + kAppId + L" []=lmn45halsvc_0003_0",
        L"AppID\\lmn45halsvc_0003_0.EXE", std::wstring(L"AppID\\lmn45halsvc_0003_0.EXE [AppID]=") + kAppId},
       {L"AppID"}},
      {"service class (102)",
       102,
       &kService,
       {svc1, svc1 + L" []=ZELHALLMN45_0 Class", svc1 + L"\\CLSID", svc1 + L"\\CLSID []=" + kHalClsid, svc,
        svc + L" []=ZELHALLMN45_0 Class", svc + L"\\CLSID", svc + L"\\CLSID []=" + kHalClsid, svc + L"\\CurVer",
        svc + L"\\CurVer []=" + svc1, clsid, hal, hal + L" []=ZELHALLMN45_0 Class", hal + L" [AppID]=" + kAppId,
        hal + L"\\ProgID", hal + L"\\ProgID []=" + svc1, hal + L"\\VersionIndependentProgID",
        hal + L"\\VersionIndependentProgID []=" + svc, hal + L"\\LocalServer32",
        hal + L"\\LocalServer32 []=C:\\Program Files\\Kestrelon\\lmn45halsvc_0003_0.exe", hal + L"\\TypeLib",
        hal + L"\\TypeLib []={DBBEE28D-C8AA-4807-80B8-56DD10890B79}", hal + L"\\Implemented Categories",
        hal + L"\\Implemented Categories\\{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}"},
       {clsid}},
      {"in-process class (104)",
       104,
       &kInProc,
       {ip1, ip1 + L" []=ZELHALLMN45InProc Class", ip1 + L"\\CLSID", ip1 + L"\\CLSID []=" + kInProcClsid, ip,
        ip + L" []=ZELHALLMN45InProc Class", ip + L"\\CLSID", ip + L"\\CLSID []=" + kInProcClsid, ip + L"\\CurVer",
        ip + L"\\CurVer []=" + ip1, clsid, inproc, inproc + L" []=ZELHALLMN45InProc Class", inproc + L"\\ProgID",
        inproc + L"\\ProgID []=" + ip1, inproc + L"\\VersionIndependentProgID",
        inproc + L"\\VersionIndependentProgID []=" + ip, inproc + L"\\Programmable", inproc + L"\\InprocServer32",
        inproc + L"\\InprocServer32 []=C:\\Program Files\\Common Files\\Kestrelon\\lmn45halinproc.dll",
        inproc + L"\\InprocServer32 [ThreadingModel]=Both", inproc + L"\\TypeLib",
        inproc + L"\\TypeLib []={803488DB-A608-45D7-A748-36A320CD768D}", inproc + L"\\Implemented Categories",
        inproc + L"\\Implemented Categories\\{8457C2BA-C251-4067-96A9-020BBA31B91B}"},
       {clsid}},
  };
}

// Runs each script per machine and per user, six runs in all, and compares the whole class tree
// after each step. A stray key therefore fails the test just as a missing one does.
TEST(Registrar, ScriptsLeaveExactlyTheirKeys) {
  for (bool perUser : {false, true}) {
    for (const ScriptCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.name) + (perUser ? " per user" : " per machine"));
      // A new root for every run keeps the keys of one script out of the next one's comparison.
      lmn45::testing::TempRoot root;
      HKEY hive = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      HKEY other = perUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
      // A neighbour that neither registration nor unregistration may touch.
      ASSERT_EQ(lmn45::com::reg::WriteString(hive, L"Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}",
                                             nullptr, L"neighbour"),
                ERROR_SUCCESS);
      // Taken after the neighbour is written, so the neighbour belongs to every expected set and
      // its loss would show.
      std::set<std::wstring> before = Classes(hive);
      std::set<std::wstring> otherBefore = Classes(other);
      Registrar registrar;
      registrar.SetPerUser(perUser);
      Add(registrar, *c.replacements);
      ASSERT_EQ(registrar.ResourceRegister(nullptr, c.resource), S_OK);
      // A union of sets, so a CLSID key that the neighbour already created and the script also
      // lists counts once.
      std::set<std::wstring> expected = before;
      expected.insert(c.registered.begin(), c.registered.end());
      EXPECT_EQ(Classes(hive), expected);
      EXPECT_EQ(registrar.ResourceRegister(nullptr, c.resource), S_OK) << "again";
      EXPECT_EQ(Classes(hive), expected) << "registering twice leaves the same keys";
      // The hive that was not chosen must stay as it was, which shows that SetPerUser directs all
      // of the script's writes.
      EXPECT_EQ(Classes(other), otherBefore);

      ASSERT_EQ(registrar.ResourceUnregister(nullptr, c.resource), S_OK);
      // Starts again from the state before registration and adds only the shared parent. For the
      // class scripts in a 64-bit process, CLSID is already there because of the neighbour.
      expected = before;
      expected.insert(c.kept.begin(), c.kept.end());
      EXPECT_EQ(Classes(hive), expected) << "only the keys that are never removed stay";
      // Unregistration can be repeated: keys that are already missing are not an error.
      EXPECT_EQ(registrar.ResourceUnregister(nullptr, c.resource), S_OK) << "unregistering what is gone";
    }
  }
}

// Registration has to delete an existing class key with everything below it before writing the new
// one, rather than merge into it.
TEST(Registrar, ForceRemoveRewritesTheKeyOnRegistration) {
  lmn45::testing::TempRoot root;
  // Script 102 writes LocalServer32 but no InprocServer32, so this subkey can disappear only if
  // the old class key was removed as a whole.
  std::wstring stale = std::wstring(L"Software\\Classes\\CLSID\\") + kHalClsid + L"\\InprocServer32";
  ASSERT_EQ(lmn45::com::reg::WriteString(HKEY_LOCAL_MACHINE, stale, nullptr, L"old.dll"), ERROR_SUCCESS);
  Registrar registrar;
  Add(registrar, kService);
  ASSERT_EQ(registrar.ResourceRegister(nullptr, 102), S_OK);
  std::wstring value;
  EXPECT_FALSE(lmn45::com::reg::ReadString(HKEY_LOCAL_MACHINE, stale, nullptr, &value)) << "the old subtree is gone";
}

// An error anywhere in a script must leave the registry untouched, even if earlier parts were well
// formed. The second half checks the escapes and number forms that do parse.
TEST(Registrar, ScriptsThatDoNotParseChangeNothing) {
  // In the last row the Good key parses before the unknown %NOPE% is met, and still it must not be
  // written. A registrar that wrote as it parsed would leave Good behind.
  const struct {
    const char* name;
    const wchar_t* script;
  } cases[] = {
      {"unterminated quote", L"HKCR { 'Key = s 'x' }"},
      {"unknown replacement", L"HKCR { Key = s '%NOT_GIVEN%' }"},
      {"missing closing brace", L"HKCR { Key { Sub }"},
      {"value outside a key", L"HKCR { val X = s 'y' }"},
      {"unknown root", L"HKXX { Key }"},
      {"unknown value type", L"HKCR { Key = q 'y' }"},
      {"a second earlier key stays unwritten", L"HKCR { Good = s 'x' } HKCR { Bad = s '%NOPE%' }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty, so the check for an empty class tree needs no snapshot from before.
    lmn45::testing::TempRoot root;
    Registrar registrar;
    EXPECT_EQ(registrar.StringRegister(c.script), DISP_E_EXCEPTION);
    EXPECT_TRUE(Classes(HKEY_LOCAL_MACHINE).empty());
  }
  lmn45::testing::TempRoot root;
  Registrar registrar;
  // The name is given in lower case while the script says %NAME%, so matching ignores case. The
  // apostrophe in the value must not end the quoted string it is placed in.
  registrar.AddReplacement(L"name", L"It's");
  // Inside quotes a doubled '' stands for one quote and %% for one percent sign, so the key
  // becomes A 'quoted' %key. The d type stores a DWORD, and 0x10 is read as hexadecimal, giving
  // 16.
  EXPECT_EQ(registrar.StringRegister(L"HKCR { 'A ''quoted'' %%key' = s '%NAME%' { val n = d '0x10' } }"), S_OK);
  std::set<std::wstring> keys = Classes(HKEY_LOCAL_MACHINE);
  // The dump shows the DWORD value only as a question mark, so its number is read separately
  // below.
  EXPECT_EQ(keys, (std::set<std::wstring>{L"A 'quoted' %key", L"A 'quoted' %key []=It's", L"A 'quoted' %key [n]=?"}));
  // size tells RegGetValueW how large the buffer is and must be set before the call.
  DWORD number = 0, size = sizeof number;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\A 'quoted' %key", L"n", RRF_RT_REG_DWORD, nullptr,
                         &number, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 16u);
  // No script has the number 999; the missing resource is reported as its Win32 error wrapped in
  // an HRESULT, not as the DISP_E_EXCEPTION of a script that does not parse.
  EXPECT_EQ(registrar.ResourceRegister(nullptr, 999), HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
