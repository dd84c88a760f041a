// The module's type library as the scanning application reads it (its resource TYPELIB 1,
// loaded with LoadTypeLibEx): the library, the coclass, the interface with its methods, their
// help strings and parameters, the three records field by field and the four enumerations
// value by value.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/com/RegistryText.h"
#include "platform/com/TypeLib.h"
#include "platform/com/testing/TypeLibraryRead.h"
#include "platform/testing/TempRoot.h"

namespace {

using lmn45::com::testing::Documentation;
using lmn45::com::testing::TakeText;
using lmn45::com::testing::TypeText;

// With no resource number appended to the path, LoadTypeLibEx reads the module's first type
// library.
constexpr wchar_t kLibraryModule[] = L"C:\\Program Files (x86)\\Kestrelon\\LMN45\\lmn45cw4hal.dll";

// One expected record member: its byte offset from the start of the record, its name, and its type
// spelt as TypeText prints it.
struct Field {
  ULONG offset;
  const wchar_t* name;
  const wchar_t* type;
};

// One expected enumerator. The value is unsigned so that constants with the top bit set can be
// written as plain hexadecimal; the library stores them as signed 32-bit numbers.
struct Value {
  const wchar_t* name;
  DWORD value;
};

// In declaration order, since the test compares by index. Members take 4 bytes except the two
// nested records: Window at 112 takes 16, so ToneMapParams starts at 128; that takes 28, so
// ScanHardware starts at 156. ActiveSide at 228 ends the record at 232, the size the test expects.
const Field kScanInfo[] = {
    {0, L"Flatbed", L"long"}, {4, L"Sheetfed", L"long"}, {8, L"ADF", L"long"}, {12, L"TPA", L"long"},
    {16, L"Endorser", L"long"}, {20, L"OpticalXResolution", L"long"}, {24, L"OpticalYResolution", L"long"},
    {28, L"MaxBitDepthPerPixel", L"long"}, {32, L"BedWidth", L"long"}, {36, L"BedHeight", L"long"},
    {40, L"ADFBedWidth", L"long"}, {44, L"ADFBedHeight", L"long"}, {48, L"ADFMaxPages", L"long"},
    {52, L"SupportedCompressionType", L"_CWSCANMODE"}, {56, L"SupportedDataTypes", L"_CWSCANMODE"},
    {60, L"WidthPixels", L"long"}, {64, L"WidthBytes", L"long"}, {68, L"Lines", L"long"},
    {72, L"DataType", L"_CWSCANMODE"}, {76, L"PixelBits", L"long"}, {80, L"Intensity", L"long"},
    {84, L"Contrast", L"long"}, {88, L"Threshold", L"long"}, {92, L"Xresolution", L"long"},
    {96, L"Yresolution", L"long"}, {100, L"RedGamma", L"long"}, {104, L"GreenGamma", L"long"},
    {108, L"BlueGamma", L"long"}, {112, L"Window", L"_CWSCANWINDOW"}, {128, L"ToneMapParams", L"_CWCLRPRCSS"},
    {156, L"ScanHardware", L"_CWSCANHRDW"}, {160, L"Duplex", L"long"}, {164, L"ColorDropOut", L"long"},
    {168, L"Negative", L"long"}, {172, L"Mirror", L"long"}, {176, L"AutoBack", L"long"},
    {180, L"ScanDirection", L"long"}, {184, L"Demoire", L"long"}, {188, L"ToneMap", L"long"},
    {192, L"Compression", L"long"}, {196, L"RawDataFormat", L"long"}, {200, L"RawPixelOrder", L"long"},
    {204, L"bNeedDataAlignment", L"long"}, {208, L"DelayBetweenRead", L"long"},
    {212, L"MaxBufferSize", L"long"}, {216, L"Value", L"long"}, {220, L"LinesScanned", L"long"},
    {224, L"PagesScanned", L"long"}, {228, L"ActiveSide", L"long"},
};
// Four longs, 16 bytes, which is the room Window takes in _CWSCANINFO.
const Field kWindow[] = {
    {0, L"xPos", L"long"}, {4, L"yPos", L"long"}, {8, L"xExtent", L"long"}, {12, L"yExtent", L"long"},
};
// Seven longs, 28 bytes, which is the room ToneMapParams takes in _CWSCANINFO.
const Field kColour[] = {
    {0, L"Saturation", L"long"}, {4, L"Sharpen", L"long"}, {8, L"Hue", L"long"}, {12, L"RedGamma", L"long"},
    {16, L"GreenGamma", L"long"}, {20, L"BlueGamma", L"long"}, {24, L"GreyGamma", L"long"},
};
// Apart from the 0 for unknown, each value is a single bit, so kinds can be combined.
const Value kHardware[] = {
    {L"CWSCANHRDW_UNKNOWN", 0}, {L"CWSCANHRDW_SHEETFED", 1}, {L"CWSCANHRDW_FLATBED", 2}, {L"CWSCANHRDW_ADF", 4},
    {L"CWSCANHRDW_TRANSPARANCY", 8},
};
// Each value is one bit. Of the 32 possible, 0x8, 0x40 and 0x1000 are not named, which leaves 29.
// The last takes the sign bit and is negative when read as a long.
const Value kMode[] = {
    {L"CWSCANMODE_BITONAL", 0x1}, {L"CWSCANMODE_GREY", 0x2}, {L"CWSCANMODE_COLOR", 0x4},
    {L"CWSCANMODE_GREY16", 0x10}, {L"CWSCANMODE_COLOR48", 0x20}, {L"CWSCANMODE_DSDATA", 0x80},
    {L"CWSCANMODE_AUTOSCAN", 0x100}, {L"CWSCANMODE_DSUIONLY", 0x200}, {L"CWSCANMODE_WHITE_BG", 0x400},
    {L"CWSCANMODE_BLACK_BG", 0x800}, {L"CWSCANMODE_SUPPORT_DSDATA", 0x2000},
    {L"CWSCANMODE_SUPPORT_VRS", 0x4000}, {L"CWSCANMODE_USE_VRS_GAMMA", 0x8000},
    {L"CWSCANMODE_SUPPORT_G4", 0x10000}, {L"CWSCANMODE_SUPPORT_OVERSCAN", 0x20000},
    {L"CWSCANMODE_SUPPORT_JPEG", 0x40000}, {L"CWSCANMODE_SUPPORT_SINGLE_PAGE", 0x80000},
    {L"CWSCANMODE_SUPPORT_JP2", 0x100000}, {L"CWSCANMODE_SUPPORT_MULTISCANNER", 0x200000},
    {L"CWSCANMODE_VRS_SCAN_JPEG", 0x400000}, {L"CWSCANMODE_FB_COLOR_CORRECTION", 0x800000},
    {L"CWSCANMODE_SUPPORT_VIREON_CQA", 0x1000000}, {L"CWSCANMODE_SUPPORT_READ_BCKG", 0x2000000},
    {L"CWSCANMODE_SUPPORT_HW_CROP", 0x4000000}, {L"CWSCANMODE_SUPPORT_ZEL_TWAIN", 0x8000000},
    {L"CWSCANMODE_SUPPORT_ZEL_DFDRECOVERY", 0x10000000}, {L"CWSCANMODE_SUPPORT_ZEL_MANUALFEED", 0x20000000},
    {L"CWSCANMODE_SUPPORT_ZEL_ADF_PRGSVIEW", 0x40000000},
    {L"CWSCANMODE_SUPPORT_ZEL_FLB_PRGSVIEW", 0x80000000},
};
// The n-th has the value 0x2301000 + n.
const wchar_t* const kCommands[] = {
    L"CWSCAN_INITIALIZE", L"CWSCAN_UNINITIALIZE", L"CWSCAN_LOAD_ADF", L"CWSCAN_UNLOAD_ADF",
    L"CWSCAN_GETADFSTATUS", L"CWSCAN_GETTPASTATUS", L"CWSCAN_GETLAMPSTATUS", L"CWSCAN_RESETSCANNER",
    L"CWSCAN_GETBUTTONSTATUS", L"CWSCAN_CONFIG", L"CWSCAN_START", L"CWSCAN_SCAN", L"CWSCAN_FINISH",
    L"CWSCAN_SETLAMPON", L"CWSCAN_SETLAMPOFF", L"CWSCAN_SETLAMPTIMEOUT", L"CWSCAN_CALIBRATE",
    L"CWSCAN_CANCELSCAN", L"CWSCAN_CUSTOMIZE_EVENT", L"CWSCAN_GETINTERFACE", L"CWSCAN_GETFIRMWAREVERSION",
    L"CWSCAN_GETPADCOUNT", L"CWSCAN_GETSCANCOUNT", L"CWSCAN_GETDRIVERVERSION", L"CWSCAN_HOMECARRIAGE",
    L"CWSCAN_GETEXTENDEDERRORINFO", L"CWSCAN_BLOCKBUTTONCALLS", L"CWSCAN_UNBLOCKBUTTONCALLS",
    L"CWSCAN_GETAUTOCROPRESULT", L"CWSCAN_REAQUIRERANGES", L"CWSCAN_GETADFSTATUSEX",
    L"CWSCAN_UPDATEDEVICESETTINGS", L"CWSCAN_CLEAN", L"CWSCAN_GETDESKEWRESULT", L"CWSCAN_GETWHITEFILLRESULT",
    L"CWSCAN_GETACTIVECHANNEL", L"CWSCAN_GETTWAINUIGUID", L"CWSCAN_LLDLOADED", L"CWSCAN_CISCALIBRATIONDATA",
    L"CWSCAN_PNPDISCONNECT", L"CWSCAN_PNPCONNECT", L"CWSCAN_GETBORDERFILLSUPPORT",
    L"CWSCAN_ISBORDERFILLENABLED", L"CWSCAN_CONTROLBORDERFILL", L"CWSCAN_GETPRESCANSUPPORT",
    L"CWSCAN_ISPRESCANENABLED", L"CWSCAN_CONTROLPRESCAN", L"CWSCAN_SETPREROTATERECT", L"CWSCAN_GETPXELBOUNDARY",
    L"CWSCAN_CALIBRATE_UI", L"CWSCAN_CALIBRATE_UI_GET_STATUS", L"CWSCAN_DEVICE_CONNECT",
    L"CWSCAN_DEVICE_DISCONNECT", L"CWSCAN_SET_PAGE_COUNT", L"CWSCAN_RECOVER_FROM_DFD_DUPLEX",
    L"CWSCAN_GET_SER_NUMBER", L"CWSCAN_LAST_CALIBRATED", L"CWSCAN_GETMINHEIGHT", L"CWSCAN_GETMINWIDTH",
    L"CWSCAN_INITIALIZE_PROFILE_LIST", L"CWSCAN_READ_PROFILE_LIST", L"CWSCAN_WRITE_PROFILE_LIST",
    L"CWSCAN_PUT_LIST_IN_FRIENDLY_NAME", L"CWSCAN_SET_FRIENDLY_NUMBER", L"CWSCAN_READ_GAMMA_TABLES",
    L"CWSCAN_REGISTER_CWV_CLIENT", L"CWSCAN_UNREGISTER_CWV_CLIENT", L"CWSCAN_UPDATE_CWV_LCD",
    L"CWSCAN_GET_NETWORKNAME", L"CWSCAN_SET_NETWORKNAME", L"CWSCAN_GET_DHCPSTATE", L"CWSCAN_SET_DHCPSTATE",
    L"CWSCAN_GET_MACADDRESS", L"CWSCAN_SET_MACADDRESS", L"CWSCAN_GET_IPADDRESS", L"CWSCAN_SET_IPADDRESS",
    L"CWSCAN_GET_SUBNETMASK", L"CWSCAN_SET_SUBNETMASK", L"CWSCAN_GET_GATEWAY", L"CWSCAN_SET_GATEWAY",
    L"CWSCAN_GET_WIFI_SSID", L"CWSCAN_SET_WIFI_SSID", L"CWSCAN_GET_WIFI_CHANNEL", L"CWSCAN_SET_WIFI_CHANNEL",
    L"CWSCAN_RECOVER_FROM_DFD_SIMPLEX", L"CWSCAN_CALIBRATION_IS_FILE_EXIST", L"CWSCAN_CALIBRATION_RESET_DATA",
    L"CWSCAN_CALIBRATION_DO_DATA", L"CWSCAN_SET_CROP_JPEG_LIMIT_LINES", L"CWSCAN_IS_16BIT_GAMMA_TABLES",
    L"CWSCAN_READ_ZEL_GAMMA_TABLES", L"CWSCAN_READ_BACKGROUND_COLOR", L"CWSCAN_GET_MIN_ADF_LONG_DOC_LIMIT",
    L"CWSCAN_GET_SCANNER_TYPE",
};
// In the library's order, which is not numeric. Two values carry two names: 0xC0000004
// (DFDRECONFIG and DRIVERBUSY) and 0x1000000 (EXTINFO and BUTTON04), so a value alone doesn't
// identify its name. EVENTMASK 0xFFF00 covers EVENT00 to EVENT0A and CHANNELID; BUTTONMASK
// 0xFF00000 covers the eight buttons. CAL_INPROGRESS 0xFE00000 equals BUTTON01 to BUTTON07
// together.
const Value kStatus[] = {
    {L"CWHARDWARE_STATUS_OK", 0x0}, {L"CWHARDWARE_STATUS_FAIL", 0xC0000000},
    {L"CWHARDWARE_STATUS_ADF_EMPTY", 0xC0000001}, {L"CWHARDWARE_STATUS_ADF_PAGE", 0x1},
    {L"CWHARDWARE_STATUS_BACKSIDE", 0x2}, {L"CWHARDWARE_STATUS_LAMPWARMUP", 0xC0000003},
    {L"CWHARDWARE_STATUS_DFDRECONFIG", 0xC0000004}, {L"CWHARDWARE_STATUS_CARD_AVAIL", 0x10},
    {L"CWHARDWARE_STATUS_PAPEROUT", 0x11}, {L"CWHARDWARE_STATUS_SUSPEND", 0xC0000012},
    {L"CWHARDWARE_STATUS_RESUME", 0xC0000013}, {L"CWHARDWARE_STATUS_USERCANCEL", 0xC0000014},
    {L"CWHARDWARE_STATUS_DOCSKEW", 0xC0000015}, {L"CWHARDWARE_STATUS_NODOCPRESENT", 0xC0000016},
    {L"CWHARDWARE_STATUS_DRIVERNOLOAD", 0xC0000017}, {L"CWHARDWARE_STATUS_LINKNOXFER", 0xC0000018},
    {L"CWHARDWARE_STATUS_OCRNOXFER", 0xC0000019}, {L"CWHARDWARE_STATUS_INTRFCOPEN", 0xC000001A},
    {L"CWHARDWARE_STATUS_ADF_CARD_CONFLICT", 0xC000001B}, {L"CWHARDWARE_STATUS_NOTSUPPORTED", 0xC000001C},
    {L"CWHARDWARE_STATUS_DOUBLE_FEED", 0xC000001D}, {L"CWHARDWARE_STATUS_LOWDISKSPACE", 0xC000001E},
    {L"CWHARDWARE_STATUS_DRIVERBUSY", 0xC0000004}, {L"CWHARDWARE_STATUS_PAPERJAM", 0xC0000005},
    {L"CWHARDWARE_STATUS_LIDOPEN", 0xC0000006}, {L"CWHARDWARE_STATUS_NOTFOUND", 0xC0000007},
    {L"CWHARDWARE_STATUS_HWBROKEN", 0xC0000008}, {L"CWHARDWARE_STATUS_POSTFAILED", 0xC0000009},
    {L"CWHARDWARE_STATUS_INTERNALFAULT", 0xC000000A}, {L"CWHARDWARE_STATUS_SHIPLOCK", 0xC000000B},
    {L"CWHARDWARE_STATUS_TIMEOUT", 0xC000000C}, {L"CWHARDWARE_STATUS_NOPOWER", 0xC000000D},
    {L"CWHARDWARE_STATUS_LAMPASYNC", 0xC000000E}, {L"CWHARDWARE_STATUS_TPACOVER", 0xC000000F},
    {L"CWHARDWARE_STATUS_NOT_CALIBRATION", 0xC0000010}, {L"CWHARDWARE_STATUS_OUT_OF_MEMORY", 0xC0000011},
    {L"CWHARDWARE_STATUS_VRS_BUSY", 0xC000001F}, {L"CWHARDWARE_STATUS_BLANK_PAGE", 0xC0000020},
    {L"CWHARDWARE_STATUS_LINK_ERROR", 0xC0000021}, {L"CWHARDWARE_STATUS_EXTINFO", 0x1000000},
    {L"CWHARDWARE_STATUS_SYSTEMSTART", 0xFFFFFFFF}, {L"CWHARDWARE_STATUS_SYSTEMSTOP", 0xFFFFFFFE},
    {L"CWHARDWARE_STATUS_BUTTON00", 0x100000}, {L"CWHARDWARE_STATUS_BUTTON01", 0x200000},
    {L"CWHARDWARE_STATUS_BUTTON02", 0x400000}, {L"CWHARDWARE_STATUS_BUTTON03", 0x800000},
    {L"CWHARDWARE_STATUS_BUTTON04", 0x1000000}, {L"CWHARDWARE_STATUS_BUTTON05", 0x2000000},
    {L"CWHARDWARE_STATUS_BUTTON06", 0x4000000}, {L"CWHARDWARE_STATUS_BUTTON07", 0x8000000},
    {L"CWHARDWARE_STATUS_CONFIGREQUEST", 0x10000000}, {L"CWHARDWARE_STATUS_EVENT00", 0x100},
    {L"CWHARDWARE_STATUS_EVENT01", 0x200}, {L"CWHARDWARE_STATUS_EVENT02", 0x400},
    {L"CWHARDWARE_STATUS_EVENT03", 0x800}, {L"CWHARDWARE_STATUS_EVENT04", 0x1000},
    {L"CWHARDWARE_STATUS_EVENT05", 0x2000}, {L"CWHARDWARE_STATUS_EVENT06", 0x4000},
    {L"CWHARDWARE_STATUS_EVENT07", 0x8000}, {L"CWHARDWARE_STATUS_EVENT08", 0x10000},
    {L"CWHARDWARE_STATUS_EVENT09", 0x20000}, {L"CWHARDWARE_STATUS_EVENT0A", 0x40000},
    {L"CWHARDWARE_STATUS_CHANNELID", 0x80000}, {L"CWHARDWARE_STATUS_EVENTMASK", 0xFFF00},
    {L"CWHARDWARE_STATUS_BUTTONMASK", 0xFF00000}, {L"CWHARDWARE_STATUS_CAL_INPROGRESS", 0xFE00000},
};

// Loads the library afresh for each test. Type and Done work as a pair around the shared attr
// member: Type fills it, the test reads it, Done gives it back. Only one type can be held this way
// at a time.
class TypeLibraryTest : public ::testing::Test {
 protected:
  // REGKIND_NONE loads the library without registering it. A fatal failure here makes GoogleTest
  // skip the test body.
  void SetUp() override { ASSERT_EQ(LoadTypeLibEx(kLibraryModule, REGKIND_NONE, &typeLib), S_OK); }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when typeLib is still null.
    if (typeLib) typeLib->Release();
  }
  // The type of that name, its attributes in attr.
  ITypeInfo* Type(const std::wstring& name, TYPEKIND kind) {
    // Goes through the types by index and takes the first whose name and kind both match, so the
    // order of types in the library doesn't matter to callers.
    for (UINT i = 0; i < typeLib->GetTypeInfoCount(); ++i) {
      BSTR found = nullptr;
      TYPEKIND foundKind{};
      if (typeLib->GetDocumentation(static_cast<INT>(i), &found, nullptr, nullptr, nullptr) != S_OK ||
          TakeText(found) != name || typeLib->GetTypeInfoType(i, &foundKind) != S_OK || foundKind != kind)
        continue;
      ITypeInfo* info = nullptr;
      EXPECT_EQ(typeLib->GetTypeInfo(i, &info), S_OK);
      // Overwrites attr. Calling Type again before Done would lose the earlier attributes, and
      // Done would then hand back a pointer that belongs to another type.
      EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
      // The caller owns this reference and gives it up through Done.
      return info;
    }
    ADD_FAILURE() << "no type " << std::string(name.begin(), name.end());
    // attr is not touched on this path, so callers must test the result before they read attr or
    // call Done.
    return nullptr;
  }
  void Done(ITypeInfo* info) {
    // The attributes belong to the type info, so they go back before the reference that may be its
    // last.
    info->ReleaseTypeAttr(attr);
    info->Release();
  }

  // Built before SetUp and destroyed after TearDown, so the staged files are there for as long as
  // the library is loaded.
  lmn45::testing::TempRoot root{lmn45::testing::TempRoot::Staged};
  ITypeLib* typeLib = nullptr;
  TYPEATTR* attr = nullptr;
};

TEST_F(TypeLibraryTest, LibraryAndCoclass) {
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the documentation of the library itself instead of one of its types.
  ASSERT_EQ(typeLib->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), L"LMN45CW4HALLib");
  EXPECT_EQ(TakeText(help), L"LMN45CW4HAL 1.0 Type Library");
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(lmn45::com::reg::GuidText(libAttr->guid), L"{6A887D9D-6F95-417A-A130-92B8D212BB08}");
  EXPECT_EQ(libAttr->lcid, 1033u);
  EXPECT_EQ(libAttr->wMajorVerNum, 1);
  EXPECT_EQ(libAttr->wMinorVerNum, 0);
  typeLib->ReleaseTLibAttr(libAttr);
  // The other tests look types up by name and would not notice an additional one; this count does.
  EXPECT_EQ(typeLib->GetTypeInfoCount(), 9u) << "four enumerations, three records, the interface, the coclass";

  ITypeInfo* info = nullptr;
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(L"{63BCC72B-5320-4D12-9396-C1590E197874}", &clsid), S_OK);
  // Looks the coclass up by its CLSID, so a wrong class id fails here before any names are
  // compared.
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(clsid, &info), S_OK);
  UINT index = 0;
  // CoclassAt takes an index, and this call translates the type info into one. Only the index is
  // wanted, so null is passed for the library.
  ASSERT_EQ(info->GetContainingTypeLib(nullptr, &index), S_OK);
  info->Release();
  IID iid{};
  ASSERT_EQ(CLSIDFromString(L"{09B12B6B-ED59-40BE-A55E-4FFCDD29197F}", &iid), S_OK);
  // The coclass must be creatable and list exactly one interface, marked as its default.
  const lmn45::com::testing::Coclass expected{
      L"Scanner_LMN45", L"Scanner_LMN45 Class", clsid, TYPEFLAG_FCANCREATE, {{L"IHardwareInterface", iid, IMPLTYPEFLAG_FDEFAULT}}};
  EXPECT_EQ(lmn45::com::testing::CoclassAt(typeLib, index), expected);
}

TEST_F(TypeLibraryTest, InterfaceMethodsInSlotOrderWithHelpStringsAndParameters) {
  // These stand for the exact flag sets of a parameter. A return value is always an output too, so
  // retval contains both bits.
  const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT, inout = PARAMFLAG_FIN | PARAMFLAG_FOUT,
               retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  struct Param {
    const wchar_t* type;
    const wchar_t* name;
    USHORT flags;
  };
  // The return type has no entry because all methods must return HRESULT, which the loop checks;
  // what a caller sees as the result is the parameter marked retval.
  struct Method {
    const wchar_t* name;
    INVOKEKIND kind;
    const wchar_t* help;
    std::vector<Param> params;
  };
  const INVOKEKIND get = INVOKE_PROPERTYGET, func = INVOKE_FUNC;
  // The order is the vtable order and therefore part of the binary interface: moving an entry
  // would describe different slots. Names and help strings are compared letter by letter, with
  // GetDevicePoperties as spelt here. HasMFButton is the one method whose help string differs from
  // its name.
  const Method kMethods[] = {
      {L"HasISISSupport", get, L"HasISISSupport", {{L"long*", L"pVal", retval}}},
      {L"FriendlyName", get, L"FriendlyName", {{L"BSTR*", L"pVal", retval}}},
      {L"ISISDriverName", get, L"ISISDriverName", {{L"BSTR*", L"pVal", retval}}},
      {L"IsInstalled", func, L"IsInstalled", {{L"long*", L"Status", retval}}},
      {L"EventCount", get, L"EventCount", {{L"short*", L"pVal", retval}}},
      {L"EventNames", get, L"EventNames", {{L"BSTR*", L"pVal", retval}}},
      {L"SupportedResolutions", get, L"SupportedResolutions", {{L"BSTR*", L"pVal", retval}}},
      {L"GetPresentation", func, L"GetPresentation", {{L"unsigned long", L"index", in}, {L"IDispatch**", L"picon", retval}}},
      {L"GetInterface", func, L"GetInterface", {{L"GUID*", L"pVal", retval}}},
      {L"GetDefaults", func, L"GetDefaults", {{L"_CWSCANINFO**", L"pVal", retval}}},
      {L"ScanCommand", func, L"ScanCommand",
       {{L"_CWSCANCOMMAND", L"cmd", in}, {L"_CWSCANINFO*", L"pinfo", inout}, {L"_CWSTATUS*", L"Status", retval}}},
      {L"Scan", func, L"Scan",
       {{L"_CWSCANCOMMAND", L"cmd", in}, {L"_CWSCANINFO*", L"pinfo", inout}, {L"long", L"size", in},
        {L"unsigned char*", L"pBuf", inout}, {L"long*", L"written", retval}}},
      {L"GetLastError", func, L"GetLastError", {{L"long*", L"error", out}, {L"BSTR*", L"errormsg", retval}}},
      {L"HasMFButton", get, L"HasMultiFunctionButton", {{L"long*", L"pVal", retval}}},
      {L"SupportedImageCaps", get, L"SupportedImageCaps", {{L"BSTR*", L"pVal", retval}}},
      {L"ShortName", get, L"ShortName", {{L"BSTR*", L"pVal", retval}}},
      {L"GetDevicePoperties", func, L"GetDevicePoperties", {{L"GUID*", L"guid", retval}}},
  };
  ITypeInfo* info = Type(L"IHardwareInterface", TKIND_INTERFACE);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(lmn45::com::reg::GuidText(attr->guid), L"{09B12B6B-ED59-40BE-A55E-4FFCDD29197F}");
  EXPECT_EQ(Documentation(info).second, L"IHardwareInterface Interface");
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), 0) << "neither dual nor automation";
  HREFTYPE baseRef = 0;
  ITypeInfo* base = nullptr;
  // The base is reached in two steps: implemented type 0 gives a reference handle, which is then
  // resolved to a type info. That it is IUnknown is what justifies the three slots skipped below.
  ASSERT_EQ(info->GetRefTypeOfImplType(0, &baseRef), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(baseRef, &base), S_OK);
  EXPECT_EQ(lmn45::com::testing::NameOf(base), L"IUnknown");
  base->Release();
  // Fatal, because the loop uses the same index for the library and for kMethods.
  ASSERT_EQ(attr->cFuncs, std::size(kMethods));
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    const Method& m = kMethods[i];
    // Adds the method's name to every failure in this pass, as the checks themselves mostly show
    // only values.
    SCOPED_TRACE(std::string(m.name, m.name + wcslen(m.name)));
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
    // The offset is in bytes. With 4-byte pointers HasISISSupport (i = 0) is at 12 and Scan (i =
    // 11) at 14 * 4 = 56.
    EXPECT_EQ(desc->oVft, static_cast<SHORT>((3 + i) * sizeof(void*))) << "after IUnknown's three";
    EXPECT_EQ(desc->invkind, m.kind);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    EXPECT_EQ(Documentation(info, desc->memid), std::make_pair(std::wstring(m.name), std::wstring(m.help)));
    // Must hold before the parameter array is indexed by the expected list.
    ASSERT_EQ(desc->cParams, static_cast<SHORT>(m.params.size()));
    // GetNames returns the method's own name first and then those of the parameters, hence one
    // more element here and the p + 1 below.
    std::vector<BSTR> names(m.params.size() + 1);
    UINT count = 0;
    ASSERT_EQ(info->GetNames(desc->memid, names.data(), static_cast<UINT>(names.size()), &count), S_OK);
    // A lower count would mean that a parameter has no name, and would leave null strings at the
    // end of the vector.
    ASSERT_EQ(count, names.size());
    EXPECT_EQ(TakeText(names[0]), m.name);
    for (size_t p = 0; p < m.params.size(); ++p) {
      EXPECT_EQ(TakeText(names[p + 1]), m.params[p].name);
      EXPECT_EQ(TypeText(info, desc->lprgelemdescParam[p].tdesc), m.params[p].type) << p;
      // Compares the whole flag word, so an additional flag such as optional fails as well as an
      // absent one.
      EXPECT_EQ(desc->lprgelemdescParam[p].paramdesc.wParamFlags, m.params[p].flags) << p;
    }
    // desc was allocated by info and has to be returned to it before Done releases info.
    info->ReleaseFuncDesc(desc);
  }
  Done(info);
}

// Checks the binary layout of the structures that callers pass by pointer: total size, member
// count, and then offset, name and type of each member.
TEST_F(TypeLibraryTest, RecordsFieldByField) {
  struct Record {
    const wchar_t* name;
    ULONG size;
    const Field* fields;
    size_t count;
  };
  // The sizes are written out separately from the field tables, so padding after the last member
  // would be noticed even if all offsets were right.
  const Record kRecords[] = {{L"_CWSCANINFO", 232, kScanInfo, std::size(kScanInfo)},
                             {L"_CWSCANWINDOW", 16, kWindow, std::size(kWindow)},
                             {L"_CWCLRPRCSS", 28, kColour, std::size(kColour)}};
  for (const Record& r : kRecords) {
    SCOPED_TRACE(std::string(r.name, r.name + wcslen(r.name)));
    ITypeInfo* info = Type(r.name, TKIND_RECORD);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(attr->cbSizeInstance, r.size);
    // Fatal, so that r.fields[i] stays within its table.
    ASSERT_EQ(attr->cVars, r.count);
    for (UINT i = 0; i < attr->cVars; ++i) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
      // VARDESC keeps oInst and lpvarValue in one union; the offset read below has meaning only
      // for this kind of variable.
      EXPECT_EQ(var->varkind, VAR_PERINSTANCE);
      EXPECT_EQ(Documentation(info, var->memid).first, r.fields[i].name) << i;
      EXPECT_EQ(var->oInst, r.fields[i].offset) << r.fields[i].offset;
      // For nested records and enumerations the text is the type's name, such as _CWSCANWINDOW at
      // offset 112.
      EXPECT_EQ(TypeText(info, var->elemdescVar.tdesc), r.fields[i].type) << r.fields[i].offset;
      info->ReleaseVarDesc(var);
    }
    // Returns attr before the next record's Type call overwrites it.
    Done(info);
  }
}

// Compares names and values by position, so a reordered enumeration fails even if each name keeps
// its value.
TEST_F(TypeLibraryTest, EnumerationsValueByValue) {
  std::vector<Value> commands;
  // Position decides the value: CWSCAN_START is entry 10 and gets 0x230100A, and the last entry,
  // 93, gets 0x230105D. A name inserted in the middle would shift all that follow.
  for (size_t n = 0; n < std::size(kCommands); ++n) commands.push_back({kCommands[n], static_cast<DWORD>(0x2301000 + n)});
  struct Enumeration {
    const wchar_t* name;
    std::vector<Value> values;
  };
  const Enumeration kEnums[] = {{L"_CWSCANHRDW", {std::begin(kHardware), std::end(kHardware)}},
                                {L"_CWSCANMODE", {std::begin(kMode), std::end(kMode)}},
                                {L"_CWSCANCOMMAND", commands},
                                {L"_CWSTATUS", {std::begin(kStatus), std::end(kStatus)}}};
  // Counts the tables themselves. The loop only compares table and library with each other, so an
  // entry dropped from both would otherwise go unnoticed.
  EXPECT_EQ(std::size(kMode), 29u);
  EXPECT_EQ(std::size(kCommands), 94u);
  EXPECT_EQ(std::size(kStatus), 66u);
  for (const Enumeration& e : kEnums) {
    SCOPED_TRACE(std::string(e.name, e.name + wcslen(e.name)));
    ITypeInfo* info = Type(e.name, TKIND_ENUM);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(attr->cVars, e.values.size());
    for (UINT i = 0; i < attr->cVars; ++i) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
      // The counterpart of the check on record members: for a constant, the union holds
      // lpvarValue, which the next checks dereference.
      EXPECT_EQ(var->varkind, VAR_CONST);
      EXPECT_EQ(Documentation(info, var->memid).first, e.values[i].name) << i;
      // Fatal, because lVal may be read only when the variant holds a VT_I4.
      ASSERT_EQ(var->lpvarValue->vt, VT_I4);
      // The signed value is brought back to the unsigned form of the tables:
      // CWHARDWARE_STATUS_SYSTEMSTART is stored as -1 and compares equal to 0xFFFFFFFF.
      EXPECT_EQ(static_cast<DWORD>(var->lpvarValue->lVal), e.values[i].value) << i;
      info->ReleaseVarDesc(var);
    }
    Done(info);
  }
}

}  // namespace
