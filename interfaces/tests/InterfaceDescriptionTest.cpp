// The HAL interface family as declared, as the type-library files describe it and as the
// registry holds it after registration.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZelTypeLibraries.h"
#include "interfaces/testing/HalTestObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/com/RegistryText.h"
#include "platform/com/TypeLib.h"
#include "platform/com/testing/TypeLibraryRead.h"
#include "platform/fs/WinPath.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::com::reg::GuidText;

// One row holds an interface's identity as spelled-out text beside the compiled-in IID, so the
// tests can compare the header's constant, the library file and the registry with the same
// expected values.
struct Family {
  const wchar_t* name;
  IID iid;
  const wchar_t* iidText;
  const wchar_t* library;
  const wchar_t* libidText;
  const wchar_t* file;
  std::vector<std::wstring> methods;  // in slot order after IDispatch
};

// GUID texts are compared as plain strings with GuidText and with registry values, so braces and
// upper case matter. The first two rows share a library, so loops over this table visit ZELHALLib
// twice. IZELHALEvents has an empty method list, which requires its description to have no methods
// of its own.
const Family kFamily[] = {
    {L"IZELHAL", IID_IZELHAL, L"{7844D642-12BB-435B-B110-636EBA93D706}", L"ZELHALLib",
     L"{9BE72FD6-6CEC-4E5F-8FBF-DD11A98B9A36}", L"ZELHAL.tlb", {L"LockScanner", L"UnlockScanner", L"Control", L"Read"}},
    {L"IZELHALEvents", IID_IZELHALEvents, L"{49297061-DDA0-4B33-B9AE-B39F47EF854D}", L"ZELHALLib",
     L"{9BE72FD6-6CEC-4E5F-8FBF-DD11A98B9A36}", L"ZELHAL.tlb", {}},
    {L"IZELModule", IID_IZELModule, L"{699829B9-C68F-4EC1-8F14-63AA81244094}", L"ZELModuleLib",
     L"{47282BA4-C2FA-45B6-90FC-07695E85D460}", L"ZELModule.tlb", {L"Control", L"Configure", L"Produce"}},
    {L"IZELMemMgr", IID_IZELMemMgr, L"{DD4462D5-8845-4260-AD64-3F6F4D726759}", L"ZELMemMgrLib",
     L"{A703AD27-932C-4944-A749-D19AE58D6EBA}", L"ZELMemMgr.tlb", {L"CreateMMFile", L"ReleaseMMFile"}},
    {L"IZELUIModule", IID_IZELUIModule, L"{2A03A99C-C197-40AF-8B87-78F308E56CED}", L"ZELUIModuleLib",
     L"{C572629D-CF30-4457-ADB2-89FC8257F39E}", L"ZELUIModule.tlb", {L"DLLPath"}},
};

// The library file that holds an interface, as loaded from the staged tree.
const lmn45::com::LibraryInfo* LoadedLibrary(const Family& f, ITypeLib** holder) {
  // The path comes from the same function that the registration test expects in the win64 key, so
  // a staged root must exist before this runs.
  std::wstring path = lmn45::zel::ZelTypeLibraryPath(f.file);
  // REGKIND_NONE loads the file without registering it, so this check depends on no registry keys
  // and leaves none behind. A failed load gives null, which the caller asserts on.
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, holder))) return nullptr;
  // The reference stored in *holder belongs to the caller, who keeps it until the last use of the
  // returned description.
  return lmn45::com::DescribeTypeLib(*holder);
}

// Loads the library file of each family row and compares it with the row: first the library's
// identity and version, then the interface's name, base and methods.
TEST(InterfaceFamily, IdentitiesLibrariesAndSlotOrder) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  for (const Family& f : kFamily) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(GuidText(f.iid), f.iidText);
    ITypeLib* typeLib = nullptr;
    const lmn45::com::LibraryInfo* library = LoadedLibrary(f, &typeLib);
    ASSERT_NE(library, nullptr) << "the build writes the library file";
    EXPECT_EQ(library->name, f.library);
    EXPECT_EQ(GuidText(library->libid), f.libidText);
    EXPECT_EQ(library->major, 1);
    EXPECT_EQ(library->minor, 0);
    // The lookup goes by IID, not by position, because ZELHALLib holds two interfaces.
    const lmn45::com::InterfaceInfo* iface = library->Find(f.iid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->name, f.name);
    EXPECT_EQ(iface->base, IID_IDispatch) << "dual: the own methods follow IDispatch's four";
    // Collecting the names into one vector lets a single comparison check count, spelling and
    // order. Order matters because a method's position here is its place in the vtable after
    // IDispatch.
    std::vector<std::wstring> methods;
    for (const auto& m : iface->methods) methods.push_back(m.name);
    EXPECT_EQ(methods, f.methods);
    typeLib->Release();
  }
}

// Pins the signatures of the four IZELHAL methods in the compiled-in description. A change of
// type, direction or dispid here changes how calls are marshaled and dispatched.
TEST(InterfaceFamily, ParametersOfTheHalMethods) {
  struct Expected {
    // Counts from 0 at the first method after IDispatch. The dispid is one higher: Control has
    // slot 2 and dispid 3, the id that the Invoke test below calls.
    size_t slot;
    std::vector<VARTYPE> types;
    std::vector<USHORT> flags;
  };
  const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT, inout = PARAMFLAG_FIN | PARAMFLAG_FOUT;
  // VT_BYREF does not tell the direction; the flags do. Control's fourth parameter is a VARIANT by
  // reference yet is input, while the fifth has the same type and goes both ways.
  const Expected kHal[] = {
      {0, {VT_I4, VT_I4 | VT_BYREF, VT_UI4}, {in, out, in}},
      {1, {VT_I4 | VT_BYREF}, {out}},
      {2, {VT_I4, VT_BSTR, VT_BSTR | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF}, {in, in, out, in, inout}},
      {3, {VT_BSTR, VT_BSTR, VT_I4}, {in, in, in}},
  };
  const auto& hal = lmn45::com::interfaces::DescribeIZELHAL();
  for (const Expected& e : kHal) {
    SCOPED_TRACE(hal.methods[e.slot].name);
    // The count is asserted, not just expected, because the loop below indexes the described
    // parameters by the expected count.
    ASSERT_EQ(hal.methods[e.slot].params.size(), e.types.size());
    EXPECT_EQ(hal.methods[e.slot].dispid, static_cast<DISPID>(e.slot + 1));
    for (size_t i = 0; i < e.types.size(); ++i) {
      EXPECT_EQ(hal.methods[e.slot].params[i].vt, e.types[i]) << i;
      EXPECT_EQ(hal.methods[e.slot].params[i].flags, e.flags[i]) << i;
    }
  }
  EXPECT_EQ(lmn45::com::interfaces::DescribeIZELModule().methods[1].params.size(), 5u) << "Configure";
  // Compares slot 0 of IZELModule with slot 2 of IZELHAL, so a parameter changed in one Control
  // must be changed in the other too.
  EXPECT_EQ(lmn45::com::interfaces::DescribeIZELModule().methods[0].params,
            hal.methods[2].params) << "IZELModule::Control takes exactly IZELHAL::Control's parameters";
}

// Registers, checks and unregisters the family once per machine and once per user, verifying that
// the keys land in the chosen hive and are gone afterwards.
TEST(InterfaceFamily, RegistrationWritesAndRemovesTheMarshalingKeys) {
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser ? "per user" : "per machine");
    // A new root for each pass keeps keys of the per-machine pass from satisfying the checks of
    // the per-user pass.
    lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
    ASSERT_EQ(lmn45::zel::RegisterZelTypeLibraries(perUser), S_OK);
    HKEY hive = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY other = perUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    for (const Family& f : kFamily) {
      SCOPED_TRACE(f.name);
      std::wstring key = std::wstring(L"Software\\Classes\\Interface\\") + f.iidText;
      std::wstring value;
      ASSERT_TRUE(lmn45::com::reg::ReadString(hive, key + L"\\TypeLib", nullptr, &value));
      EXPECT_EQ(value, f.libidText);
      ASSERT_TRUE(lmn45::com::reg::ReadString(hive, key + L"\\TypeLib", L"Version", &value));
      EXPECT_EQ(value, L"1.0");
      // HKEY_CLASSES_ROOT is the merged view of the machine and user classes, so the same read
      // serves both passes and shows what a COM lookup would see.
      ASSERT_TRUE(lmn45::com::reg::ReadString(HKEY_CLASSES_ROOT, std::wstring(L"Interface\\") + f.iidText +
                                                  L"\\ProxyStubClsid32", nullptr, &value));
      // This is the CLSID of the standard type library marshaler. With it, an interface needs no
      // proxy DLL of its own, but its type library must be findable, hence the TypeLib keys
      // checked above.
      EXPECT_EQ(value, L"{00020424-0000-0000-C000-000000000046}");
      std::wstring path;
      // Below the libid, the key names the version 1.0, then the locale 0, then the platform. The
      // value must be the very path the library is loaded from.
      ASSERT_TRUE(lmn45::com::reg::ReadString(
          hive, std::wstring(L"Software\\Classes\\TypeLib\\") + f.libidText + L"\\1.0\\0\\win64", nullptr, &path));
      EXPECT_EQ(path, lmn45::zel::ZelTypeLibraryPath(f.file));
      EXPECT_FALSE(lmn45::com::reg::ReadString(other, key + L"\\TypeLib", nullptr, &value)) << "one hive only";
      std::shared_ptr<const lmn45::com::InterfaceInfo> found;
      EXPECT_EQ(lmn45::com::FindRegisteredInterface(f.iid, &found), S_OK);
    }
    ASSERT_EQ(lmn45::zel::UnregisterZelTypeLibraries(perUser), S_OK);
    for (const Family& f : kFamily) {
      SCOPED_TRACE(f.name);
      HKEY key = nullptr;
      // Opening through the merged view means that a key left in either hive would make this fail.
      EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"Interface\\") + f.iidText).c_str(), 0, KEY_READ, &key),
                ERROR_SUCCESS);
      EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"TypeLib\\") + f.libidText).c_str(), 0, KEY_READ, &key),
                ERROR_SUCCESS);
      std::shared_ptr<const lmn45::com::InterfaceInfo> found;
      // The same lookup succeeded before unregistering, in this same process. This checks that no
      // earlier answer survives the removal of the keys.
      EXPECT_EQ(lmn45::com::FindRegisteredInterface(f.iid, &found), E_NOINTERFACE);
    }
    // A further removal must report that the library is not registered, which shows that the
    // removal above was complete for ZELHALLib.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_ZELHALLib, 1, 0, 0, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
  }
}

// Takes valid bytes and damages them by cutting, extending and changing the first byte. The
// undamaged bytes are parsed first, so a refusal can be put down to the damage.
TEST(InterfaceFamily, MalformedLibraryFilesAreRefused) {
  std::string good = lmn45::com::SerializeTypeLibrary(lmn45::zel::ZelTypeLibraries()[0].library);
  lmn45::com::LibraryInfo parsed;
  ASSERT_TRUE(lmn45::com::ParseTypeLibrary(good, &parsed));
  EXPECT_EQ(parsed.interfaces.size(), 2u);
  // Tries each proper prefix, from the empty string to one byte short of the whole, so the parser
  // must check the remaining length before every read. ASSERT stops at the first accepted cut
  // instead of reporting thousands.
  for (size_t cut = 0; cut < good.size(); ++cut)
    ASSERT_FALSE(lmn45::com::ParseTypeLibrary(good.substr(0, cut), &parsed)) << "cut at " << cut;
  EXPECT_FALSE(lmn45::com::ParseTypeLibrary(good + "x", &parsed)) << "trailing bytes";
  std::string badMagic = good;
  badMagic[0] = 'X';
  EXPECT_FALSE(lmn45::com::ParseTypeLibrary(badMagic, &parsed));
}

// A library with one type of every kind, as a file of the test's root, loaded.
struct LoadedFixture {
  lmn45::com::LibraryInfo library;
  ITypeLib* typeLib = nullptr;
};

// Builds the library the file tests share. Its odd values are deliberate test cases: a repeated
// enum value, a negative one, nested records, a double pointer and a coclass that names an
// interface of another library.
lmn45::com::LibraryInfo EveryKindOfType() {
  using namespace lmn45::com;
  LibraryInfo library{L"FixtureLib", {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}}, 2, 3, L"Fixture 2.3", {}};
  // Not zero, so that a locale lost in writing or reading shows; a file of the first format reads
  // back as 0.
  library.lcid = 1033;
  // TOP has the high bit set, so as a LONG it is -1073741824. RED and ALSO_RED share the value 1,
  // so a reader that keyed the entries by value would lose one.
  library.enums = {{L"Colour", {{L"RED", 1}, {L"ALSO_RED", 1}, {L"TOP", static_cast<LONG>(0xC0000000u)}}, L"colours"}};
  // Sizes and offsets are given by hand and must agree: Inner is a 4-byte LONG plus a 4-byte enum,
  // 8 in all; Outer puts Inner at offset 4, and 4 + 8 gives 12.
  library.records = {{L"Inner", 8, {{L"a", VT_I4, L"", 0}, {L"c", VT_USERDEFINED, L"Colour", 4}}, {}},
                     {L"Outer", 12, {{L"n", VT_I4, L"", 0}, {L"inner", VT_USERDEFINED, L"Inner", 4}}, L"outer"}};
  InterfaceInfo iface{L"IFixture", {0x55555555, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, IID_IUnknown, {}, L"IFixture Interface"};
  // The type name after the flags ties a parameter to an enum or record: c travels as VT_I4 but
  // reads back as Colour. The 2 after Outer is the pointer depth, which VT_BYREF alone could not
  // express.
  iface.methods = {
      {L"Width", 0x60010000, {{L"pVal", VT_I4 | VT_BYREF, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}}, INVOKE_PROPERTYGET, L"Width"},
      {L"Take", 0x60010001,
       {{L"c", VT_I4, PARAMFLAG_FIN, L"Colour"},
        {L"pp", VT_USERDEFINED | VT_BYREF, PARAMFLAG_FOUT, L"Outer", 2},
        {L"text", VT_BSTR | VT_BYREF, PARAMFLAG_FIN | PARAMFLAG_FOUT}},
       INVOKE_FUNC, L"takes"},
  };
  library.interfaces = {iface};
  // IZELHALEvents is defined in ZELHALLib, not here. Type information for this coclass can
  // therefore be resolved fully when ZELHALLib is registered.
  library.coclasses = {{L"Fixture", {0x66666666, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}}, L"Fixture Class",
                        TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE,
                        {{iface.iid, IMPLTYPEFLAG_FDEFAULT}, {IID_IZELHALEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}}};
  return library;
}

using lmn45::com::testing::NameOf;
using lmn45::com::testing::TypeText;
std::wstring Text(BSTR text) { return lmn45::com::testing::TakeText(text); }

TEST(TypeLibraryFiles, EveryPartOfALibraryRoundTripsAndCutFilesAreRefused) {
  const lmn45::com::LibraryInfo library = EveryKindOfType();
  std::string bytes = lmn45::com::SerializeTypeLibrary(library);
  lmn45::com::LibraryInfo parsed;
  ASSERT_TRUE(lmn45::com::ParseTypeLibrary(bytes, &parsed));
  // Writing the parsed library again and comparing bytes covers fields that are not listed here.
  // It would miss a field that both writer and reader ignore, which is why some fields are also
  // checked one by one below.
  EXPECT_EQ(lmn45::com::SerializeTypeLibrary(parsed), bytes) << "nothing lost";
  EXPECT_EQ(parsed.lcid, 1033u);
  ASSERT_EQ(parsed.interfaces.size(), 1u);
  EXPECT_EQ(parsed.interfaces[0].methods[1].params[1].userType, L"Outer");
  EXPECT_EQ(parsed.interfaces[0].methods[1].params[1].Indirection(), 2);
  EXPECT_EQ(parsed.interfaces[0].methods[0].invkind, INVOKE_PROPERTYGET);
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_FALSE(lmn45::com::ParseTypeLibrary(bytes.substr(0, cut), &parsed)) << "cut at " << cut;
  std::string badKind = lmn45::com::SerializeTypeLibrary(lmn45::com::LibraryInfo{});
  // Changes one byte and keeps the length, so the refusal cannot come from a cut or from trailing
  // bytes.
  badKind[8] = 3;  // a format this build does not know
  EXPECT_FALSE(lmn45::com::ParseTypeLibrary(badKind, &parsed));
}

// Files written by builds before coclasses, records and enumerations had a place: the stored
// file is ZELHAL.tlb as such a build wrote it. It reads as the same interfaces, and a root that
// still holds it marshals IZELHAL as before.
TEST(TypeLibraryFiles, FilesOfTheFirstFormatStillRead) {
  std::ifstream file(std::string(LMN45_INTERFACES_TEST_DATA) + "/ZELHAL-format1.tlb", std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration. If the file cannot be opened, bytes is empty and the parse assertion below fails.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  lmn45::com::LibraryInfo parsed;
  ASSERT_TRUE(lmn45::com::ParseTypeLibrary(bytes, &parsed));
  const lmn45::com::LibraryInfo& current = lmn45::zel::ZelTypeLibraries()[0].library;
  EXPECT_EQ(parsed.name, current.name);
  EXPECT_EQ(parsed.libid, current.libid);
  EXPECT_EQ(parsed.helpString, current.helpString);
  // Locale, coclasses, records and enumerations must come back as empty defaults when a file of
  // this format is read, not as an error.
  EXPECT_EQ(parsed.lcid, 0u);
  EXPECT_TRUE(parsed.coclasses.empty() && parsed.records.empty() && parsed.enums.empty());
  // The loop below indexes both lists by the current library's count, so the counts must match
  // first.
  ASSERT_EQ(parsed.interfaces.size(), current.interfaces.size());
  for (size_t i = 0; i < current.interfaces.size(); ++i) {
    EXPECT_TRUE(parsed.interfaces[i].SameShape(current.interfaces[i])) << i;
    for (size_t m = 0; m < current.interfaces[i].methods.size(); ++m) {
      EXPECT_EQ(parsed.interfaces[i].methods[m].dispid, current.interfaces[i].methods[m].dispid);
      for (size_t p = 0; p < current.interfaces[i].methods[m].params.size(); ++p)
        EXPECT_EQ(parsed.interfaces[i].methods[m].params[p].name, current.interfaces[i].methods[m].params[p].name);
    }
  }

  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  std::string host;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(lmn45::zel::ZelTypeLibraryPath(L"ZELHAL.tlb"), host), 0u);
  // Replaces the staged library with the stored one. The stream is a temporary that closes at the
  // end of the statement, so the file is complete before registration and lookup use it.
  std::ofstream(host, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(lmn45::zel::RegisterZelTypeLibraries(false), S_OK);
  std::shared_ptr<const lmn45::com::InterfaceInfo> found;
  ASSERT_EQ(lmn45::com::FindRegisteredInterface(IID_IZELHAL, &found), S_OK);
  // Compares the description found through the registry with the one compiled into IZELHAL's
  // binding.
  EXPECT_TRUE(found->SameShape(IZELHAL::Binding().describe())) << "what the marshaler compares";
}

// The types of a loaded library through ITypeLib and ITypeInfo.
TEST(TypeLibraryFiles, TypesReadBackThroughTypeInfo) {
  lmn45::testing::TempRoot root(lmn45::testing::TempRoot::Staged);
  // The fixture's coclass refers to IZELHALEvents, which is found through the registered
  // ZELHALLib, so registration comes before the fixture is read.
  ASSERT_EQ(lmn45::zel::RegisterZelTypeLibraries(false), S_OK);
  const wchar_t kPath[] = L"C:\\Program Files\\Common Files\\Kestrelon\\Fixture.tlb";
  std::string host;
  ASSERT_EQ(lmn45::platform::fs::WindowsToHostPath(kPath, host), 0u);
  std::ofstream(host, std::ios::binary | std::ios::trunc) << lmn45::com::SerializeTypeLibrary(EveryKindOfType());
  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadTypeLibEx(kPath, REGKIND_NONE, &typeLib), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->lcid, 1033u);
  EXPECT_EQ(libAttr->wMajorVerNum, 2);
  EXPECT_EQ(libAttr->wMinorVerNum, 3);
  typeLib->ReleaseTLibAttr(libAttr);

  // Enumerations, records, interfaces, coclasses: kind, name, help string.
  const struct {
    TYPEKIND kind;
    const wchar_t* name;
    const wchar_t* help;
  } kTypes[] = {{TKIND_ENUM, L"Colour", L"colours"},
                {TKIND_RECORD, L"Inner", L""},
                {TKIND_RECORD, L"Outer", L"outer"},
                {TKIND_INTERFACE, L"IFixture", L"IFixture Interface"},
                {TKIND_COCLASS, L"Fixture", L"Fixture Class"}};
  // The order of the table is the index order: enum 0, records 1 and 2, interface 3, coclass 4.
  // The literal indexes used further down rely on it.
  ASSERT_EQ(typeLib->GetTypeInfoCount(), std::size(kTypes));
  for (UINT i = 0; i < std::size(kTypes); ++i) {
    SCOPED_TRACE(kTypes[i].name);
    TYPEKIND kind{};
    ASSERT_EQ(typeLib->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, kTypes[i].kind);
    BSTR name = nullptr, help = nullptr;
    ASSERT_EQ(typeLib->GetDocumentation(static_cast<INT>(i), &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), kTypes[i].name);
    EXPECT_EQ(Text(help), kTypes[i].help);
  }
  ITypeInfo* info = nullptr;
  // The count is the first index past the end, the boundary where an off-by-one would show.
  EXPECT_EQ(typeLib->GetTypeInfo(std::size(kTypes), &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(typeLib->GetDocumentation(7, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  // Values (repeated ones kept, 0xC0000000 as a negative I4) and fields with their offsets.
  ASSERT_EQ(typeLib->GetTypeInfo(0, &info), S_OK);
  // A vector of pairs, not a map, keeps declaration order and would show a repeated name.
  std::vector<std::pair<std::wstring, LONG>> values;
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  for (UINT i = 0; i < attr->cVars; ++i) {
    VARDESC* var = nullptr;
    ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
    EXPECT_EQ(var->varkind, VAR_CONST);
    BSTR name = nullptr;
    UINT count = 0;
    // Names are looked up by member id, which must differ between RED and ALSO_RED although their
    // values are equal.
    ASSERT_EQ(info->GetNames(var->memid, &name, 1, &count), S_OK);
    // The value lives inside the VARDESC, so it is copied out before ReleaseVarDesc.
    values.emplace_back(Text(name), var->lpvarValue->lVal);
    info->ReleaseVarDesc(var);
  }
  info->ReleaseTypeAttr(attr);
  info->Release();
  EXPECT_EQ(values, (std::vector<std::pair<std::wstring, LONG>>{
                        {L"RED", 1}, {L"ALSO_RED", 1}, {L"TOP", static_cast<LONG>(0xC0000000u)}}));
  ASSERT_EQ(typeLib->GetTypeInfo(2, &info), S_OK);
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cbSizeInstance, 12u);
  EXPECT_EQ(attr->cVars, 2);
  info->ReleaseTypeAttr(attr);
  VARDESC* var = nullptr;
  ASSERT_EQ(info->GetVarDesc(1, &var), S_OK);
  // Field 1 of Outer is inner, which follows the 4-byte n. Its type must resolve to the record's
  // name, not just to a user-defined type.
  EXPECT_EQ(var->oInst, 4u);
  EXPECT_EQ(TypeText(info, var->elemdescVar.tdesc), L"Inner");
  info->ReleaseVarDesc(var);
  EXPECT_EQ(info->GetVarDesc(2, &var), TYPE_E_ELEMENTNOTFOUND);
  info->Release();

  // The interface: not dual, its base and its methods with kinds, help strings and parameters.
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(EveryKindOfType().interfaces[0].iid, &info), S_OK);
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  // Zero flags mean no TYPEFLAG_FDUAL and no TYPEFLAG_FDISPATCHABLE, as fits an interface derived
  // directly from IUnknown.
  EXPECT_EQ(attr->wTypeFlags, 0);
  EXPECT_EQ(attr->cFuncs, 2);
  EXPECT_EQ(attr->cImplTypes, 1);
  info->ReleaseTypeAttr(attr);
  HREFTYPE base = 0;
  // For an interface, implemented type 0 is its base. It is reached in two steps, first a
  // reference handle and then the type information behind it, because the base may live in another
  // library.
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &base), S_OK);
  ITypeInfo* baseInfo = nullptr;
  ASSERT_EQ(info->GetRefTypeInfo(base, &baseInfo), S_OK);
  EXPECT_EQ(NameOf(baseInfo), L"IUnknown") << "from the standard OLE library";
  baseInfo->Release();
  FUNCDESC* func = nullptr;
  ASSERT_EQ(info->GetFuncDesc(1, &func), S_OK);
  EXPECT_EQ(func->invkind, INVOKE_FUNC);
  // Take is slot 4, counted from 0: QueryInterface, AddRef, Release, Width, Take. With 8-byte
  // pointers that gives the offset 32.
  EXPECT_EQ(func->oVft, static_cast<SHORT>(4 * sizeof(void*))) << "after IUnknown's three and Width";
  EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_HRESULT);
  ASSERT_EQ(func->cParams, 3);
  EXPECT_EQ(TypeText(info, func->lprgelemdescParam[0].tdesc), L"Colour");
  EXPECT_EQ(TypeText(info, func->lprgelemdescParam[1].tdesc), L"Outer**");
  EXPECT_EQ(TypeText(info, func->lprgelemdescParam[2].tdesc), L"BSTR*");
  EXPECT_EQ(func->lprgelemdescParam[2].paramdesc.wParamFlags, static_cast<USHORT>(PARAMFLAG_FIN | PARAMFLAG_FOUT));
  // Room for the method's name and its three parameters; GetNames puts the method first and the
  // parameters after it in declared order.
  BSTR names[4] = {};
  UINT count = 0;
  ASSERT_EQ(info->GetNames(func->memid, names, 4, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(Text(names[0]), L"Take");
  EXPECT_EQ(Text(names[1]), L"c");
  EXPECT_EQ(Text(names[3]), L"text");
  Text(names[2]);
  BSTR help = nullptr;
  ASSERT_EQ(info->GetDocumentation(func->memid, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(help), L"takes");
  info->ReleaseFuncDesc(func);
  ASSERT_EQ(info->GetFuncDesc(0, &func), S_OK);
  EXPECT_EQ(func->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(func->lprgelemdescParam[0].paramdesc.wParamFlags, static_cast<USHORT>(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL));
  info->ReleaseFuncDesc(func);
  EXPECT_EQ(info->GetFuncDesc(2, &func), TYPE_E_ELEMENTNOTFOUND);
  info->Release();

  // The coclass: its flags, and its interfaces, one of this library and one imported from the
  // registered ZELHALLib.
  using lmn45::com::testing::Coclass;
  // The expected value is built from the same fixture function, except for the names and flags,
  // which are written out. The second interface's name can come only from ZELHALLib, since the
  // fixture stores just its IID.
  const Coclass expected{L"Fixture", L"Fixture Class", EveryKindOfType().coclasses[0].clsid,
                         TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE,
                         {{L"IFixture", EveryKindOfType().interfaces[0].iid, IMPLTYPEFLAG_FDEFAULT},
                          {L"IZELHALEvents", IID_IZELHALEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}};
  EXPECT_EQ(lmn45::com::testing::CoclassAt(typeLib, 4), expected);
  ASSERT_EQ(typeLib->GetTypeInfo(4, &info), S_OK);
  HREFTYPE ref = 0;
  EXPECT_EQ(info->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
  ITypeLib* containing = nullptr;
  UINT index = 0;
  ASSERT_EQ(info->GetContainingTypeLib(&containing, &index), S_OK);
  // Compares pointers, so the type must lead back to the very library object it came from, not to
  // a second copy of it.
  EXPECT_EQ(containing, typeLib);
  EXPECT_EQ(index, 4u);
  // GetContainingTypeLib added a reference of its own, which is given back here besides the two
  // releases that follow.
  containing->Release();
  info->Release();
  typeLib->Release();
}

// Builds an argument by writing 64 bits over the value union. On a little-endian machine a small
// number then reads correctly through the narrower members as well: V(VT_I2, 3) has iVal 3. With
// no bits given, a BSTR or pointer is null. Nothing here owns memory, so callers free the strings
// they put in.
VARIANT V(VARTYPE vt, LONGLONG bits = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// The implementers' IDispatch comes from the same description: names, and calls by id.
TEST(InterfaceFamily, DispatchFromTheDescription) {
  // The object is made in process straight from the factory, so these calls go to its own
  // IDispatch with no proxy and no registered library between.
  _com_ptr_t<IZELHAL> hal;
  ASSERT_EQ(lmn45::zel::testing::HalTestFactory()->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)),
            S_OK);
  struct Names {
    std::vector<const wchar_t*> names;
    HRESULT result;
    std::vector<DISPID> ids;
  };
  // The first name is the member, the others are its parameters, numbered from 0 in declared
  // order: lSessionBoundary is Read's third, so 2. The lower-case "read" must match too. With an
  // unknown name the call fails, yet the names that were found still get their ids.
  const Names names[] = {
      {{L"Control"}, S_OK, {3}},
      {{L"read", L"lSessionBoundary", L"strMMRasterName"}, S_OK, {4, 2, 0}},
      {{L"Nope"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"Read", L"nope"}, DISP_E_UNKNOWNNAME, {4, DISPID_UNKNOWN}},
  };
  for (const Names& n : names) {
    SCOPED_TRACE(static_cast<int>(n.ids.size()));
    // Prefilled with 77, an id no row expects, so an entry that GetIDsOfNames leaves unwritten
    // fails the comparison.
    std::vector<DISPID> ids(n.names.size(), 77);
    std::vector<LPOLESTR> text;
    for (const wchar_t* name : n.names) text.push_back(const_cast<LPOLESTR>(name));
    EXPECT_EQ(hal->GetIDsOfNames(IID_NULL, text.data(), static_cast<UINT>(text.size()), 0, ids.data()), n.result);
    EXPECT_EQ(ids, n.ids);
  }

  // One string shared by the rows below. Copying a VARIANT copies just the pointer, so it is freed
  // once, after the loop.
  BSTR raster = SysAllocString(L"raster");
  struct Call {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;  // the last argument first
    UINT named;
    HRESULT result;
    UINT argErr;
  };
  VARIANT text = V(VT_BSTR);
  text.bstrVal = raster;
  // With the arguments reversed, index 0 is Read's boundary. argErr is an index into that reversed
  // array: the number in the middle position gives 1. A 99 means argErr was left untouched. The
  // first row shows that the method's own failure code comes back as Invoke's result; the second,
  // that a VT_I2 is converted to the declared VT_I4.
  const Call calls[] = {
      {"Read with boundary 7", 4, DISPATCH_METHOD, {V(VT_I4, 7), V(VT_EMPTY), text}, 0, ZELHAL_E_BAD_SESSION_BOUNDARY, 99},
      {"Read with a VT_I2 boundary", 4, DISPATCH_METHOD, {V(VT_I2, 3), V(VT_EMPTY), text}, 0, S_OK, 99},
      {"a string for the boundary", 4, DISPATCH_METHOD, {text, V(VT_EMPTY), text}, 0, DISP_E_TYPEMISMATCH, 0},
      {"a number for a name", 4, DISPATCH_METHOD, {V(VT_I4, 3), V(VT_I4, 1), text}, 0, DISP_E_TYPEMISMATCH, 1},
      {"too few arguments", 4, DISPATCH_METHOD, {V(VT_I4, 3)}, 0, DISP_E_BADPARAMCOUNT, 99},
      {"named arguments", 4, DISPATCH_METHOD, {V(VT_I4, 3), V(VT_EMPTY), text}, 1, DISP_E_NONAMEDARGS, 99},
      {"no such member", 99, DISPATCH_METHOD, {}, 0, DISP_E_MEMBERNOTFOUND, 99},
      {"a property get", 4, DISPATCH_PROPERTYGET, {V(VT_I4, 3), V(VT_EMPTY), text}, 0, DISP_E_MEMBERNOTFOUND, 99},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    std::vector<VARIANT> args = c.args;
    DISPID named = 0;
    // DISPPARAMS takes a pointer to the named ids just when a row has any; the one row that does
    // must be refused even though its argument count is right.
    DISPPARAMS params{args.data(), c.named ? &named : nullptr, static_cast<UINT>(args.size()), c.named};
    VARIANT result = V(VT_I4, 5);
    UINT argErr = 99;
    EXPECT_EQ(hal->Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, nullptr, &argErr), c.result);
    EXPECT_EQ(argErr, c.argErr);
  }
  SysFreeString(raster);

  // By reference: Control echoes into the caller's string and VARIANT, LockScanner writes the status.
  BSTR xml = nullptr;
  VARIANT out = V(VT_EMPTY);
  // Reversed again: pvBufOut, pvBufIn, pstrXMLOut, strXMLIn and last the code 1, echo. The input
  // VARIANT is passed as a plain VT_UI4 although the parameter is declared by reference, so the
  // dispatch must supply the address itself.
  VARIANT control[] = {V(VT_VARIANT | VT_BYREF), V(VT_UI4, 5), V(VT_BSTR | VT_BYREF), V(VT_BSTR), V(VT_I4, 1)};
  control[0].pvarVal = &out;
  control[2].pbstrVal = &xml;
  control[3].bstrVal = SysAllocString(L"<x/>");
  DISPPARAMS params{control, nullptr, 5, 0};
  EXPECT_EQ(hal->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_STREQ(xml, L"<x/>");
  EXPECT_EQ(out.vt, VT_UI4);
  EXPECT_EQ(out.ulVal, 5u);
  // The echoed string is a new allocation that belongs to the caller, so it is freed separately
  // from the input string.
  SysFreeString(xml);
  SysFreeString(control[3].bstrVal);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  LONG status = 9;
  // In declared order this is LockScanner(1234, &status, 5000).
  VARIANT lock[] = {V(VT_UI4, 5000), V(VT_I4 | VT_BYREF), V(VT_I4, 1234)};
  lock[1].plVal = &status;
  params = DISPPARAMS{lock, nullptr, 3, 0};
  EXPECT_EQ(hal->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(status, 0);
  LONG unlockStatus = 0;
  // The lock is process-wide, so it is given back here explicitly, before hal's release.
  hal->raw_UnlockScanner(&unlockStatus);
}

}  // namespace
