// The module as the scanning application meets it: registration (in the 32-bit view, per
// machine or per user), the class created through COM by its ProgID, its pictures, the option
// check against the stand-in image-processing class.
#include <gtest/gtest.h>

#include "cw4hal/CW4Ids.h"
#include "interfaces/IHardwareInterface.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/locale/CodePage.h"
#include "platform/module/Module.h"
#include "platform/picture/Picture.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempRoot.h"
#include "servers/imageprocessing/ImageProcessingControl.h"
#include "servers/testing/InstallModule.h"

namespace {

// Loads the hardware module from its installed path and drives it through its exports and COM,
// then reads the registry and the returned objects to see what happened. The fixture loads the
// module and looks up the entry points before each test and unloads it afterwards. Tests that
// create the class by ProgID must call registerServer first, because CreateByProgId finds the
// CLSID in the registry. Interfaces and strings handed out by the module belong to the test, which
// releases them before the module goes.
constexpr wchar_t kModulePath[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cw4hal.dll";

typedef HRESULT (*REGISTERPROC)();
typedef HRESULT (*INSTALLPROC)(BOOL, LPCWSTR);

// Reads one string value; a null name means the key's default value. A missing key, a missing
// value and a string too long for the buffer all come back as "(none)", so a comparison fails with
// readable text. The view argument selects the 32-bit or 64-bit registry.
std::wstring Text(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return L"(none)";
  wchar_t buffer[512] = {};
  // One character of the zeroed buffer is held back from the query, because the registry may
  // return a string without its terminator.
  DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? buffer : L"(none)";
}

// Any failure to open counts as absent, whatever the error code.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class ModuleTest : public ::testing::Test {
 protected:
  // The root member is constructed before SetUp runs and destroyed after TearDown, so the module
  // path is looked up while the root exists. A failed ASSERT here skips the test body but not
  // TearDown, which therefore checks module for null.
  void SetUp() override {
    CoInitialize(nullptr);
    module = LoadLibraryW(kModulePath);
    ASSERT_NE(module, nullptr);
    install = reinterpret_cast<INSTALLPROC>(GetProcAddress(module, "DllInstall"));
    registerServer = reinterpret_cast<REGISTERPROC>(GetProcAddress(module, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<REGISTERPROC>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(install && registerServer && unregisterServer && GetProcAddress(module, "DllGetClassObject") &&
                GetProcAddress(module, "DllCanUnloadNow"));
  }
  void TearDown() override {
    // COM stays initialised until the module is unloaded. Interfaces from the module must be
    // released by now, since their code goes with it.
    if (module) FreeLibrary(module);
    CoUninitialize();
  }
  // Follows the version-independent ProgID to the CLSID and creates the object in process. The
  // caller owns the returned reference. A failure is recorded with EXPECT, so the function still
  // returns, with a null pointer if nothing was created.
  IHardwareInterface* CreateByProgId() {
    std::wstring clsidText = Text(HKEY_CLASSES_ROOT, L"KesCW4.Hardware.LMN45\\CLSID", nullptr);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(clsidText.c_str(), &clsid), S_OK) << clsidText;
    IHardwareInterface* hardware = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IHardwareInterface,
                               reinterpret_cast<void**>(&hardware)),
              S_OK);
    return hardware;
  }
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  HMODULE module = nullptr;
  INSTALLPROC install = nullptr;
  REGISTERPROC registerServer = nullptr;
  REGISTERPROC unregisterServer = nullptr;
};

TEST_F(ModuleTest, RegistersInThe32BitViewAndRestoresTheThreadLocale) {
  // Registration may change the thread locale while it works but must put it back. Unregistration
  // is tried with a different locale below, so a value left over from this call would be noticed.
  SetThreadLocale(0x0407);
  ASSERT_EQ(registerServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  // The 32-bit view keeps the class under Wow6432Node; the ProgIDs and the AppID are shared.
  const std::wstring clsidKey = L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{63BCC72B-5320-4D12-9396-C1590E197874}";
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, clsidKey, nullptr, KEY_WOW64_64KEY), L"Scanner_LMN45 Class");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, clsidKey + L"\\ProgID", nullptr, KEY_WOW64_64KEY), L"KesCW4.Hardware.LMN45.1");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, clsidKey + L"\\VersionIndependentProgID", nullptr, KEY_WOW64_64KEY),
            L"KesCW4.Hardware.LMN45");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, clsidKey + L"\\InprocServer32", L"ThreadingModel", KEY_WOW64_64KEY), L"Apartment");
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, clsidKey + L"\\InprocServer32", nullptr, KEY_WOW64_64KEY), kModulePath);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE,
                        clsidKey + L"\\Implemented Categories\\{7E8EE208-5384-4bcf-8DA0-5F4ECA43D2A0}", KEY_WOW64_64KEY));
  // The class must be missing from the native 64-bit branch; finding it there would mean
  // registration wrote to the wrong view.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\{63BCC72B-5320-4D12-9396-C1590E197874}",
                         KEY_WOW64_64KEY));
  EXPECT_EQ(Text(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\KesCW4.Hardware.LMN45.1\\CLSID", nullptr, KEY_WOW64_64KEY),
            CW4HAL_CLSID_TEXT);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"KesCW4.Hardware.LMN45\\CurVer", nullptr), L"KesCW4.Hardware.LMN45.1");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, L"AppID\\lmn45cw4hal.DLL", L"AppID"), CW4HAL_APPID);
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + CW4HAL_APPID, nullptr), L"lmn45cw4hal");

  SetThreadLocale(0x040C);
  ASSERT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x040Cu);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"KesCW4.Hardware.LMN45"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + CW4HAL_CLSID_TEXT));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + CW4HAL_APPID));
  // Unregistration removes the module's own entry but must leave the parent key, which other
  // applications share.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"AppID"));
}

// The command text selects the registry root. "USER" and "user" both mean the current user, so
// case does not matter. "users" is not a match on its first letters: it installs for the machine
// and leaves the user's branch empty.
TEST_F(ModuleTest, DllInstallPerUserOnlyForUser) {
  const std::wstring userClass = std::wstring(L"Software\\Classes\\Wow6432Node\\CLSID\\") + CW4HAL_CLSID_TEXT;
  const std::wstring machineClass = std::wstring(L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\") + CW4HAL_CLSID_TEXT;
  ASSERT_EQ(install(TRUE, L"USER"), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, userClass, KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, machineClass, KEY_WOW64_64KEY));
  ASSERT_EQ(install(FALSE, L"user"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, userClass, KEY_WOW64_64KEY));
  ASSERT_EQ(install(TRUE, L"users"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, userClass, KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, machineClass, KEY_WOW64_64KEY));
}

// The module object keeps the module loaded while an object lives or the class object is locked.
TEST_F(ModuleTest, ObjectsAndLocksKeepTheModuleLoaded) {
  auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
  auto classObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(module, "DllGetClassObject"));
  // The pointer starts out non-null, so finding null afterwards proves that the failing call
  // cleared its output.
  void* none = &none;
  EXPECT_EQ(classObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(classObject(CLSID_Scanner_LMN45, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // Holding the class object alone does not keep the module loaded; a lock or a living object is
  // needed for S_FALSE.
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  IHardwareInterface* hardware = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IHardwareInterface, reinterpret_cast<void**>(&hardware)), S_OK);
  // The lock goes while the object is still alive, so the next S_FALSE can come from the object
  // alone.
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE) << "the object still lives";
  hardware->Release();
  EXPECT_EQ(canUnload(), S_OK);
  // The factory can still be released after S_OK because the fixture holds its own load reference
  // on the module.
  factory->Release();
}

TEST_F(ModuleTest, PicturesOfTheScanner) {
  ASSERT_EQ(registerServer(), S_OK);
  IHardwareInterface* hardware = CreateByProgId();
  ASSERT_NE(hardware, nullptr);
  // The number of live images is taken before the loop. It must return to this value once the
  // pictures are released, otherwise an icon has leaked.
  int live = lmn45::picture::LiveImages();
  for (ULONG index : {0u, 1u, 2u}) {
    IPictureDisp* picture = nullptr;
    ASSERT_EQ(hardware->raw_GetPresentation(index, &picture), S_OK) << index;
    IPicture* pic = nullptr;
    ASSERT_EQ(picture->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&pic)), S_OK);
    SHORT type = 0;
    pic->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_ICON);
    OLE_HANDLE handle = 0;
    pic->get_Handle(&handle);
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // OLE_HANDLE is a 32-bit integer, so it is widened through ULONG_PTR before it becomes a
    // handle.
    ASSERT_TRUE(lmn45::picture::ImagePixels(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)), &w, &h, &pixels));
    EXPECT_EQ(w, index < 2 ? 36 : 48);
    EXPECT_EQ(h, w);
    EXPECT_EQ(pixels[0] >> 24, 0u) << "the white ground is transparent";
    // Alpha is the top byte of a pixel. The sample row scales with the image: row 20, column 18 at
    // size 36, and 48 * 20 / 36 = 26, column 24 at size 48.
    EXPECT_EQ(pixels[static_cast<size_t>(w) * (h * 20 / 36) + w / 2] >> 24, 0xFFu) << "the body is not";
    // QueryInterface added a second reference to the same picture, so both must go before its icon
    // can be freed.
    pic->Release();
    picture->Release();
  }
  EXPECT_EQ(lmn45::picture::LiveImages(), live);  // each picture owned its icon
  IPictureDisp* first = nullptr;
  IPictureDisp* second = nullptr;
  // Images 0 and 1 have the same size, so the checks in the loop would also pass if both indices
  // gave the same picture. Only their pixels tell them apart.
  hardware->raw_GetPresentation(0, &first);
  hardware->raw_GetPresentation(1, &second);
  IPicture* a = nullptr;
  IPicture* b = nullptr;
  first->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&a));
  second->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&b));
  OLE_HANDLE ha = 0, hb = 0;
  a->get_Handle(&ha);
  b->get_Handle(&hb);
  int w, h;
  std::vector<uint32_t> pa, pb;
  lmn45::picture::ImagePixels(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(ha)), &w, &h, &pa);
  lmn45::picture::ImagePixels(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(hb)), &w, &h, &pb);
  EXPECT_NE(pa, pb) << "the two images of the strip differ";
  a->Release();
  b->Release();
  first->Release();
  second->Release();
  hardware->Release();
}

TEST_F(ModuleTest, OptionCheckAgainstTheImageProcessingClass) {
  ASSERT_EQ(registerServer(), S_OK);
  // A fresh object is created for each question, so an answer kept inside an earlier object cannot
  // carry over to the next case.
  auto resolutions = [&] {
    IHardwareInterface* hardware = CreateByProgId();
    BSTR text = nullptr;
    hardware->raw_get_SupportedResolutions(&text);
    std::wstring answer = text ? text : L"";
    // The text is copied before the BSTR is freed; SysFreeString accepts null.
    SysFreeString(text);
    hardware->Release();
    return answer;
  };
  EXPECT_EQ(resolutions(), L"150,200,300,400,500,600");  // not installed
  // The build directory comes from the environment, so the test fails here when it is started
  // without LMN45_BUILD_DIR.
  const char* built = std::getenv("LMN45_BUILD_DIR");
  ASSERT_NE(built, nullptr);
  std::string file = std::string(built) + "/servers/imageprocessing/libzelimageprocessing.so";
  ASSERT_TRUE(lmn45::outside::testing::PlaceModule(file.c_str(), kZelIpmPath));
  ASSERT_TRUE(lmn45::outside::testing::RegisterInprocServer(kZelIpmClsid, kZelIpmPath));
  // This load reference keeps the image-processing module in memory between cases, so the answer
  // function stays valid until FreeLibrary.
  HMODULE ipm = LoadLibraryW(kZelIpmPath);
  ASSERT_NE(ipm, nullptr);
  auto answer = reinterpret_cast<ZELIPM_SETOEMANSWER>(GetProcAddress(ipm, kZelIpmSetOemAnswer));
  ASSERT_NE(answer, nullptr);
  // The cases turn on whether 100 dpi is offered. S_OK needs a true value, and S_FALSE withholds
  // 100 dpi even with VARIANT_TRUE because it is neither S_OK nor a failure.
  const struct {
    HRESULT result;
    VARIANT_BOOL value;
    const wchar_t* resolutions;
  } cases[] = {
      {S_OK, VARIANT_TRUE, L"100,150,200,300,400,500,600"},
      {S_OK, VARIANT_FALSE, L"150,200,300,400,500,600"},
      {S_FALSE, VARIANT_TRUE, L"150,200,300,400,500,600"},
      {E_NOTIMPL, VARIANT_FALSE, L"100,150,200,300,400,500,600"},  // a failed query holds for "OEM1"
  };
  for (const auto& c : cases) {
    answer(c.result, c.value);
    EXPECT_EQ(resolutions(), c.resolutions) << std::hex << c.result;
  }
  FreeLibrary(ipm);
}

}  // namespace
