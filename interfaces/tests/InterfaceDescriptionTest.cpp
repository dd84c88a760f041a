// The HAL interface family as declared, as the type-library files describe it and as the
// registry holds it after registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/ZelTypeLibraries.h"
#include "interfaces/tests/HalTestObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DescribedDispatch.h"
#include "platform/com/RegistryText.h"
#include "platform/com/TypeLib.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::com::reg::GuidText;

struct Family {
  const wchar_t* name;
  IID iid;
  const wchar_t* iidText;
  const wchar_t* library;
  const wchar_t* libidText;
  const wchar_t* file;
  std::vector<std::wstring> methods;  // in slot order after IDispatch
};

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
  std::wstring path = lmn45::zel::ZelTypeLibraryPath(f.file);
  if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, holder))) return nullptr;
  return lmn45::com::DescribeTypeLib(*holder);
}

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
    const lmn45::com::InterfaceInfo* iface = library->Find(f.iid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->name, f.name);
    EXPECT_EQ(iface->base, IID_IDispatch) << "dual: the own methods follow IDispatch's four";
    std::vector<std::wstring> methods;
    for (const auto& m : iface->methods) methods.push_back(m.name);
    EXPECT_EQ(methods, f.methods);
    typeLib->Release();
  }
}

TEST(InterfaceFamily, ParametersOfTheHalMethods) {
  struct Expected {
    size_t slot;
    std::vector<VARTYPE> types;
    std::vector<USHORT> flags;
  };
  const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT, inout = PARAMFLAG_FIN | PARAMFLAG_FOUT;
  const Expected kHal[] = {
      {0, {VT_I4, VT_I4 | VT_BYREF, VT_UI4}, {in, out, in}},
      {1, {VT_I4 | VT_BYREF}, {out}},
      {2, {VT_I4, VT_BSTR, VT_BSTR | VT_BYREF, VT_VARIANT | VT_BYREF, VT_VARIANT | VT_BYREF}, {in, in, out, in, inout}},
      {3, {VT_BSTR, VT_BSTR, VT_I4}, {in, in, in}},
  };
  const auto& hal = lmn45::com::interfaces::DescribeIZELHAL();
  for (const Expected& e : kHal) {
    SCOPED_TRACE(hal.methods[e.slot].name);
    ASSERT_EQ(hal.methods[e.slot].params.size(), e.types.size());
    EXPECT_EQ(hal.methods[e.slot].dispid, static_cast<DISPID>(e.slot + 1));
    for (size_t i = 0; i < e.types.size(); ++i) {
      EXPECT_EQ(hal.methods[e.slot].params[i].vt, e.types[i]) << i;
      EXPECT_EQ(hal.methods[e.slot].params[i].flags, e.flags[i]) << i;
    }
  }
  EXPECT_EQ(lmn45::com::interfaces::DescribeIZELModule().methods[1].params.size(), 5u) << "Configure";
  EXPECT_EQ(lmn45::com::interfaces::DescribeIZELModule().methods[0].params,
            hal.methods[2].params) << "IZELModule::Control takes exactly IZELHAL::Control's parameters";
}

TEST(InterfaceFamily, RegistrationWritesAndRemovesTheMarshalingKeys) {
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser ? "per user" : "per machine");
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
      ASSERT_TRUE(lmn45::com::reg::ReadString(HKEY_CLASSES_ROOT, std::wstring(L"Interface\\") + f.iidText +
                                                  L"\\ProxyStubClsid32", nullptr, &value));
      EXPECT_EQ(value, L"{00020424-0000-0000-C000-000000000046}");
      std::wstring path;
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
      EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"Interface\\") + f.iidText).c_str(), 0, KEY_READ, &key),
                ERROR_SUCCESS);
      EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"TypeLib\\") + f.libidText).c_str(), 0, KEY_READ, &key),
                ERROR_SUCCESS);
      std::shared_ptr<const lmn45::com::InterfaceInfo> found;
      EXPECT_EQ(lmn45::com::FindRegisteredInterface(f.iid, &found), E_NOINTERFACE);
    }
    EXPECT_EQ(UnRegisterTypeLib(LIBID_ZELHALLib, 1, 0, 0, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
  }
}

TEST(InterfaceFamily, MalformedLibraryFilesAreRefused) {
  std::string good = lmn45::com::SerializeTypeLibrary(lmn45::zel::ZelTypeLibraries()[0].library);
  lmn45::com::LibraryInfo parsed;
  ASSERT_TRUE(lmn45::com::ParseTypeLibrary(good, &parsed));
  EXPECT_EQ(parsed.interfaces.size(), 2u);
  for (size_t cut = 0; cut < good.size(); ++cut)
    ASSERT_FALSE(lmn45::com::ParseTypeLibrary(good.substr(0, cut), &parsed)) << "cut at " << cut;
  EXPECT_FALSE(lmn45::com::ParseTypeLibrary(good + "x", &parsed)) << "trailing bytes";
  std::string badMagic = good;
  badMagic[0] = 'X';
  EXPECT_FALSE(lmn45::com::ParseTypeLibrary(badMagic, &parsed));
}

VARIANT V(VARTYPE vt, LONGLONG bits = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// The implementers' IDispatch comes from the same description: names, and calls by id.
TEST(InterfaceFamily, DispatchFromTheDescription) {
  _com_ptr_t<IZELHAL> hal;
  ASSERT_EQ(lmn45::zel::testing::HalTestFactory()->CreateInstance(nullptr, IID_IZELHAL, reinterpret_cast<void**>(&hal)),
            S_OK);
  struct Names {
    std::vector<const wchar_t*> names;
    HRESULT result;
    std::vector<DISPID> ids;
  };
  const Names names[] = {
      {{L"Control"}, S_OK, {3}},
      {{L"read", L"lSessionBoundary", L"strMMRasterName"}, S_OK, {4, 2, 0}},
      {{L"Nope"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"Read", L"nope"}, DISP_E_UNKNOWNNAME, {4, DISPID_UNKNOWN}},
  };
  for (const Names& n : names) {
    SCOPED_TRACE(static_cast<int>(n.ids.size()));
    std::vector<DISPID> ids(n.names.size(), 77);
    std::vector<LPOLESTR> text;
    for (const wchar_t* name : n.names) text.push_back(const_cast<LPOLESTR>(name));
    EXPECT_EQ(hal->GetIDsOfNames(IID_NULL, text.data(), static_cast<UINT>(text.size()), 0, ids.data()), n.result);
    EXPECT_EQ(ids, n.ids);
  }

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
  VARIANT control[] = {V(VT_VARIANT | VT_BYREF), V(VT_UI4, 5), V(VT_BSTR | VT_BYREF), V(VT_BSTR), V(VT_I4, 1)};
  control[0].pvarVal = &out;
  control[2].pbstrVal = &xml;
  control[3].bstrVal = SysAllocString(L"<x/>");
  DISPPARAMS params{control, nullptr, 5, 0};
  EXPECT_EQ(hal->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_STREQ(xml, L"<x/>");
  EXPECT_EQ(out.vt, VT_UI4);
  EXPECT_EQ(out.ulVal, 5u);
  SysFreeString(xml);
  SysFreeString(control[3].bstrVal);
  LONG status = 9;
  VARIANT lock[] = {V(VT_UI4, 5000), V(VT_I4 | VT_BYREF), V(VT_I4, 1234)};
  lock[1].plVal = &status;
  params = DISPPARAMS{lock, nullptr, 3, 0};
  EXPECT_EQ(hal->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(status, 0);
  LONG unlockStatus = 0;
  hal->raw_UnlockScanner(&unlockStatus);
}

}  // namespace
