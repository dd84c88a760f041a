// The records and enumerations that the scanning application and its hardware modules exchange
// through IHardwareInterface: one _CWSCANINFO per scan command, with its embedded scan window and
// colour-processing records. Every field is 32 bits, little endian; fields that carry addresses
// are 32-bit, so the contract holds for a 32-bit application and a 32-bit module only.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

// Each record and enumeration is declared from one list (below), which also gives the type
// library's description of it (IHardwareInterface.cpp): V(name, value) per enumerator in
// declaration order, F(type, name) per field in declaration order.
#define LMN45_CW_ENUMERATOR(name, value) name = value,
// Expands a field list into plain members with no initialiser. The compiler's natural alignment
// then sets the layout, and since every member is 32 bits wide or made of such members, no padding
// appears.
#define LMN45_CW_FIELD(type, name) type name;

// The non-zero values are separate single bits, so a combination stays readable: sheet-fed with
// ADF is 1 | 4 = 5.
#define LMN45_CWSCANHRDW_VALUES(V)                                                                 \
  V(CWSCANHRDW_UNKNOWN, 0) V(CWSCANHRDW_SHEETFED, 1) V(CWSCANHRDW_FLATBED, 2) V(CWSCANHRDW_ADF, 4) \
  V(CWSCANHRDW_TRANSPARANCY, 8)
// The fixed DWORD base keeps the type at 4 bytes and lets a variable hold any 32-bit pattern,
// including combined bits that have no enumerator of their own.
enum _CWSCANHRDW : DWORD { LMN45_CWSCANHRDW_VALUES(LMN45_CW_ENUMERATOR) };

// Each value is one distinct bit, and the type serves both as a single mode and as a set of
// capabilities in the fields of _CWSCANINFO. Only 0x8, 0x40 and 0x1000 are not taken, so a new
// flag has to use one of these.
#define LMN45_CWSCANMODE_VALUES(V)                                                          \
  V(CWSCANMODE_BITONAL, 0x1) V(CWSCANMODE_GREY, 0x2) V(CWSCANMODE_COLOR, 0x4)               \
  V(CWSCANMODE_GREY16, 0x10) V(CWSCANMODE_COLOR48, 0x20) V(CWSCANMODE_DSDATA, 0x80)         \
  V(CWSCANMODE_AUTOSCAN, 0x100) V(CWSCANMODE_DSUIONLY, 0x200) V(CWSCANMODE_WHITE_BG, 0x400) \
  V(CWSCANMODE_BLACK_BG, 0x800) V(CWSCANMODE_SUPPORT_DSDATA, 0x2000)                        \
  V(CWSCANMODE_SUPPORT_VRS, 0x4000) V(CWSCANMODE_USE_VRS_GAMMA, 0x8000)                     \
  V(CWSCANMODE_SUPPORT_G4, 0x10000) V(CWSCANMODE_SUPPORT_OVERSCAN, 0x20000)                 \
  V(CWSCANMODE_SUPPORT_JPEG, 0x40000) V(CWSCANMODE_SUPPORT_SINGLE_PAGE, 0x80000)            \
  V(CWSCANMODE_SUPPORT_JP2, 0x100000) V(CWSCANMODE_SUPPORT_MULTISCANNER, 0x200000)          \
  V(CWSCANMODE_VRS_SCAN_JPEG, 0x400000) V(CWSCANMODE_FB_COLOR_CORRECTION, 0x800000)         \
  V(CWSCANMODE_SUPPORT_VIREON_CQA, 0x1000000) V(CWSCANMODE_SUPPORT_READ_BCKG, 0x2000000)    \
  V(CWSCANMODE_SUPPORT_HW_CROP, 0x4000000) V(CWSCANMODE_SUPPORT_ZEL_TWAIN, 0x8000000)       \
  V(CWSCANMODE_SUPPORT_ZEL_DFDRECOVERY, 0x10000000)                                         \
  V(CWSCANMODE_SUPPORT_ZEL_MANUALFEED, 0x20000000)                                          \
  V(CWSCANMODE_SUPPORT_ZEL_ADF_PRGSVIEW, 0x40000000)                                        \
  V(CWSCANMODE_SUPPORT_ZEL_FLB_PRGSVIEW, 0x80000000)
// The unsigned base is needed for the top flag: 0x80000000 does not fit a signed 32-bit
// enumeration, and the list would not compile with one.
enum _CWSCANMODE : DWORD { LMN45_CWSCANMODE_VALUES(LMN45_CW_ENUMERATOR) };

// The commands in their order; the n-th has the value 0x2301000 + n.
#define LMN45_CWSCAN_COMMANDS(X)                                                                     \
  X(INITIALIZE) X(UNINITIALIZE) X(LOAD_ADF) X(UNLOAD_ADF) X(GETADFSTATUS) X(GETTPASTATUS)            \
  X(GETLAMPSTATUS) X(RESETSCANNER) X(GETBUTTONSTATUS) X(CONFIG) X(START) X(SCAN) X(FINISH)           \
  X(SETLAMPON) X(SETLAMPOFF) X(SETLAMPTIMEOUT) X(CALIBRATE) X(CANCELSCAN) X(CUSTOMIZE_EVENT)         \
  X(GETINTERFACE) X(GETFIRMWAREVERSION) X(GETPADCOUNT) X(GETSCANCOUNT) X(GETDRIVERVERSION)           \
  X(HOMECARRIAGE) X(GETEXTENDEDERRORINFO) X(BLOCKBUTTONCALLS) X(UNBLOCKBUTTONCALLS)                  \
  X(GETAUTOCROPRESULT) X(REAQUIRERANGES) X(GETADFSTATUSEX) X(UPDATEDEVICESETTINGS) X(CLEAN)          \
  X(GETDESKEWRESULT) X(GETWHITEFILLRESULT) X(GETACTIVECHANNEL) X(GETTWAINUIGUID) X(LLDLOADED)        \
  X(CISCALIBRATIONDATA) X(PNPDISCONNECT) X(PNPCONNECT) X(GETBORDERFILLSUPPORT)                       \
  X(ISBORDERFILLENABLED) X(CONTROLBORDERFILL) X(GETPRESCANSUPPORT) X(ISPRESCANENABLED)               \
  X(CONTROLPRESCAN) X(SETPREROTATERECT) X(GETPXELBOUNDARY) X(CALIBRATE_UI)                           \
  X(CALIBRATE_UI_GET_STATUS) X(DEVICE_CONNECT) X(DEVICE_DISCONNECT) X(SET_PAGE_COUNT)                \
  X(RECOVER_FROM_DFD_DUPLEX) X(GET_SER_NUMBER) X(LAST_CALIBRATED) X(GETMINHEIGHT) X(GETMINWIDTH)     \
  X(INITIALIZE_PROFILE_LIST) X(READ_PROFILE_LIST) X(WRITE_PROFILE_LIST) X(PUT_LIST_IN_FRIENDLY_NAME) \
  X(SET_FRIENDLY_NUMBER) X(READ_GAMMA_TABLES) X(REGISTER_CWV_CLIENT) X(UNREGISTER_CWV_CLIENT)        \
  X(UPDATE_CWV_LCD) X(GET_NETWORKNAME) X(SET_NETWORKNAME) X(GET_DHCPSTATE) X(SET_DHCPSTATE)          \
  X(GET_MACADDRESS) X(SET_MACADDRESS) X(GET_IPADDRESS) X(SET_IPADDRESS) X(GET_SUBNETMASK)            \
  X(SET_SUBNETMASK) X(GET_GATEWAY) X(SET_GATEWAY) X(GET_WIFI_SSID) X(SET_WIFI_SSID)                  \
  X(GET_WIFI_CHANNEL) X(SET_WIFI_CHANNEL) X(RECOVER_FROM_DFD_SIMPLEX) X(CALIBRATION_IS_FILE_EXIST)   \
  X(CALIBRATION_RESET_DATA) X(CALIBRATION_DO_DATA) X(SET_CROP_JPEG_LIMIT_LINES)                      \
  X(IS_16BIT_GAMMA_TABLES) X(READ_ZEL_GAMMA_TABLES) X(READ_BACKGROUND_COLOR)                         \
  X(GET_MIN_ADF_LONG_DOC_LIMIT) X(GET_SCANNER_TYPE)

// Gives no value, so each command becomes its predecessor plus one and its place in the list is
// its number. Inserting or removing a name in the middle renumbers every command after it, for
// modules already built as well; a new command belongs at the end.
#define LMN45_CWSCAN_ENUMERATOR(name) CWSCAN_##name,
enum _CWSCANCOMMAND : DWORD {
  // An anchor one below the first command (0x2300FFF), from which the implicit counting makes
  // INITIALIZE 0x2301000. It is not in the command list, so the type library's description does
  // not show it.
  CWSCAN_FIRST_ = 0x2301000 - 1,
  LMN45_CWSCAN_COMMANDS(LMN45_CWSCAN_ENUMERATOR)
};
#undef LMN45_CWSCAN_ENUMERATOR

static_assert(CWSCAN_INITIALIZE == 0x2301000);
// Fixed points inside the list: CONFIG is the tenth name, so n = 9, and FINISH the thirteenth, n =
// 12 = 0xC. A name added or dropped before them stops the build here.
static_assert(CWSCAN_CONFIG == 0x2301009 && CWSCAN_FINISH == 0x230100C);
// The last n is 0x5D = 93, which with n = 0 makes 94. Appending a command leaves this value alone
// but makes the message out of date; swapping two names between the fixed points passes unnoticed.
static_assert(CWSCAN_GET_SCANNER_TYPE == 0x230105D, "94 commands without gaps");

// The hardware status. Values repeat (DRIVERBUSY and DFDRECONFIG, EXTINFO and BUTTON04);
// a status is compared by value.
#define LMN45_CWSTATUS_VALUES(V)                                                                   \
  V(CWHARDWARE_STATUS_OK, 0x0) V(CWHARDWARE_STATUS_FAIL, 0xC0000000)                               \
  V(CWHARDWARE_STATUS_ADF_EMPTY, 0xC0000001) V(CWHARDWARE_STATUS_ADF_PAGE, 0x1)                    \
  V(CWHARDWARE_STATUS_BACKSIDE, 0x2) V(CWHARDWARE_STATUS_LAMPWARMUP, 0xC0000003)                   \
  V(CWHARDWARE_STATUS_DFDRECONFIG, 0xC0000004) V(CWHARDWARE_STATUS_CARD_AVAIL, 0x10)               \
  V(CWHARDWARE_STATUS_PAPEROUT, 0x11) V(CWHARDWARE_STATUS_SUSPEND, 0xC0000012)                     \
  V(CWHARDWARE_STATUS_RESUME, 0xC0000013) V(CWHARDWARE_STATUS_USERCANCEL, 0xC0000014)              \
  V(CWHARDWARE_STATUS_DOCSKEW, 0xC0000015) V(CWHARDWARE_STATUS_NODOCPRESENT, 0xC0000016)           \
  V(CWHARDWARE_STATUS_DRIVERNOLOAD, 0xC0000017) V(CWHARDWARE_STATUS_LINKNOXFER, 0xC0000018)        \
  V(CWHARDWARE_STATUS_OCRNOXFER, 0xC0000019) V(CWHARDWARE_STATUS_INTRFCOPEN, 0xC000001A)           \
  V(CWHARDWARE_STATUS_ADF_CARD_CONFLICT, 0xC000001B) V(CWHARDWARE_STATUS_NOTSUPPORTED, 0xC000001C) \
  V(CWHARDWARE_STATUS_DOUBLE_FEED, 0xC000001D) V(CWHARDWARE_STATUS_LOWDISKSPACE, 0xC000001E)       \
  V(CWHARDWARE_STATUS_DRIVERBUSY, 0xC0000004) V(CWHARDWARE_STATUS_PAPERJAM, 0xC0000005)            \
  V(CWHARDWARE_STATUS_LIDOPEN, 0xC0000006) V(CWHARDWARE_STATUS_NOTFOUND, 0xC0000007)               \
  V(CWHARDWARE_STATUS_HWBROKEN, 0xC0000008) V(CWHARDWARE_STATUS_POSTFAILED, 0xC0000009)            \
  V(CWHARDWARE_STATUS_INTERNALFAULT, 0xC000000A) V(CWHARDWARE_STATUS_SHIPLOCK, 0xC000000B)         \
  V(CWHARDWARE_STATUS_TIMEOUT, 0xC000000C) V(CWHARDWARE_STATUS_NOPOWER, 0xC000000D)                \
  V(CWHARDWARE_STATUS_LAMPASYNC, 0xC000000E) V(CWHARDWARE_STATUS_TPACOVER, 0xC000000F)             \
  V(CWHARDWARE_STATUS_NOT_CALIBRATION, 0xC0000010) V(CWHARDWARE_STATUS_OUT_OF_MEMORY, 0xC0000011)  \
  V(CWHARDWARE_STATUS_VRS_BUSY, 0xC000001F) V(CWHARDWARE_STATUS_BLANK_PAGE, 0xC0000020)            \
  V(CWHARDWARE_STATUS_LINK_ERROR, 0xC0000021) V(CWHARDWARE_STATUS_EXTINFO, 0x1000000)              \
  V(CWHARDWARE_STATUS_SYSTEMSTART, 0xFFFFFFFF) V(CWHARDWARE_STATUS_SYSTEMSTOP, 0xFFFFFFFE)         \
  V(CWHARDWARE_STATUS_BUTTON00, 0x100000) V(CWHARDWARE_STATUS_BUTTON01, 0x200000)                  \
  V(CWHARDWARE_STATUS_BUTTON02, 0x400000) V(CWHARDWARE_STATUS_BUTTON03, 0x800000)                  \
  V(CWHARDWARE_STATUS_BUTTON04, 0x1000000) V(CWHARDWARE_STATUS_BUTTON05, 0x2000000)                \
  V(CWHARDWARE_STATUS_BUTTON06, 0x4000000) V(CWHARDWARE_STATUS_BUTTON07, 0x8000000)                \
  V(CWHARDWARE_STATUS_CONFIGREQUEST, 0x10000000) V(CWHARDWARE_STATUS_EVENT00, 0x100)               \
  V(CWHARDWARE_STATUS_EVENT01, 0x200) V(CWHARDWARE_STATUS_EVENT02, 0x400)                          \
  V(CWHARDWARE_STATUS_EVENT03, 0x800) V(CWHARDWARE_STATUS_EVENT04, 0x1000)                         \
  V(CWHARDWARE_STATUS_EVENT05, 0x2000) V(CWHARDWARE_STATUS_EVENT06, 0x4000)                        \
  V(CWHARDWARE_STATUS_EVENT07, 0x8000) V(CWHARDWARE_STATUS_EVENT08, 0x10000)                       \
  V(CWHARDWARE_STATUS_EVENT09, 0x20000) V(CWHARDWARE_STATUS_EVENT0A, 0x40000)                      \
  V(CWHARDWARE_STATUS_CHANNELID, 0x80000) V(CWHARDWARE_STATUS_EVENTMASK, 0xFFF00)                  \
  V(CWHARDWARE_STATUS_BUTTONMASK, 0xFF00000) V(CWHARDWARE_STATUS_CAL_INPROGRESS, 0xFE00000)
// Because values repeat, a switch cannot have both names of a pair as cases. EVENTMASK covers
// EVENT00 to EVENT0A and also CHANNELID; BUTTONMASK covers BUTTON00 to BUTTON07, but not
// CONFIGREQUEST. CAL_INPROGRESS, 0xFE00000, consists of the bits of BUTTON01 to BUTTON07, so it
// has to be compared as a whole before the button bits are tested one by one.
enum _CWSTATUS : DWORD { LMN45_CWSTATUS_VALUES(LMN45_CW_ENUMERATOR) };

// A status is a failure when either of its two top bits is set.
inline bool IsCWFailure(DWORD status) { return (status & 0xC0000000u) != 0; }

// The size is a difference: xPos 100 and xExtent 900 span 800. Notes within these lists must be
// block comments, since a line comment would swallow the continued lines after it.
#define LMN45_CWSCANWINDOW_FIELDS(F)                                         \
  F(LONG, xPos) F(LONG, yPos) F(LONG, xExtent) /* right edge, not a width */ \
  F(LONG, yExtent) /* bottom edge, not a height */
struct _CWSCANWINDOW { LMN45_CWSCANWINDOW_FIELDS(LMN45_CW_FIELD) };

// The red, green and blue gammas here are separate storage from the fields of the same names
// directly in _CWSCANINFO: BlueGamma lies at offset 108 there, and this one at 148 once embedded.
// Setting one does not change the other.
#define LMN45_CWCLRPRCSS_FIELDS(F)                                                        \
  F(LONG, Saturation) F(LONG, Sharpen) F(LONG, Hue) F(LONG, RedGamma) F(LONG, GreenGamma) \
  F(LONG, BlueGamma) F(LONG, GreyGamma)
struct _CWCLRPRCSS { LMN45_CWCLRPRCSS_FIELDS(LMN45_CW_FIELD) };

// The order is the binary layout shared with the other side of the interface, so a field may not
// be moved, inserted or resized. The embedded records are held by value, not by pointer.
#define LMN45_CWSCANINFO_FIELDS(F)                                                                 \
  F(LONG, Flatbed) F(LONG, Sheetfed) F(LONG, ADF) F(LONG, TPA) F(LONG, Endorser)                   \
  F(LONG, OpticalXResolution) F(LONG, OpticalYResolution) F(LONG, MaxBitDepthPerPixel)             \
  F(LONG, BedWidth) F(LONG, BedHeight) F(LONG, ADFBedWidth) F(LONG, ADFBedHeight)                  \
  F(LONG, ADFMaxPages) F(_CWSCANMODE, SupportedCompressionType) F(_CWSCANMODE, SupportedDataTypes) \
  F(LONG, WidthPixels) F(LONG, WidthBytes) F(LONG, Lines) F(_CWSCANMODE, DataType)                 \
  F(LONG, PixelBits) F(LONG, Intensity) F(LONG, Contrast) F(LONG, Threshold) F(LONG, Xresolution)  \
  F(LONG, Yresolution) F(LONG, RedGamma) F(LONG, GreenGamma) F(LONG, BlueGamma)                    \
  F(_CWSCANWINDOW, Window) F(_CWCLRPRCSS, ToneMapParams) F(_CWSCANHRDW, ScanHardware)              \
  F(LONG, Duplex) F(LONG, ColorDropOut) F(LONG, Negative) F(LONG, Mirror) F(LONG, AutoBack)        \
  F(LONG, ScanDirection) F(LONG, Demoire) F(LONG, ToneMap) F(LONG, Compression)                    \
  F(LONG, RawDataFormat) F(LONG, RawPixelOrder) F(LONG, bNeedDataAlignment)                        \
  F(LONG, DelayBetweenRead) F(LONG, MaxBufferSize) F(LONG, Value) F(LONG, LinesScanned)            \
  F(LONG, PagesScanned) F(LONG, ActiveSide)
// Nothing is initialised by default: a local record declared without braces holds arbitrary
// values, including in the fields that may be taken for addresses.
struct _CWSCANINFO { LMN45_CWSCANINFO_FIELDS(LMN45_CW_FIELD) };

static_assert(sizeof(_CWSCANWINDOW) == 16);
static_assert(sizeof(_CWCLRPRCSS) == 28);
// 47 fields of 4 bytes make 188; the window adds 16 and the colour record 28, which gives 232.
static_assert(sizeof(_CWSCANINFO) == 232);
// The offset checks catch a swap or insertion that leaves the total size unchanged. ADFMaxPages
// follows twelve 4-byte fields, hence 48.
static_assert(offsetof(_CWSCANINFO, ADFMaxPages) == 48);
static_assert(offsetof(_CWSCANINFO, SupportedDataTypes) == 56);
static_assert(offsetof(_CWSCANINFO, DataType) == 72);
static_assert(offsetof(_CWSCANINFO, BlueGamma) == 108);
static_assert(offsetof(_CWSCANINFO, Window) == 112);
// The window starts at 112 and takes 16 bytes, so the colour record starts at 128.
static_assert(offsetof(_CWSCANINFO, ToneMapParams) == 128);
// Reaches into the embedded record: 128 plus six fields of 4 bytes. This also pins the order
// inside _CWCLRPRCSS, as GreyGamma must stay its last field.
static_assert(offsetof(_CWSCANINFO, ToneMapParams.GreyGamma) == 152);
static_assert(offsetof(_CWSCANINFO, ScanHardware) == 156);
// Mirror, one of the fields that can carry an address, lies just before this at 172, and
// ScanDirection just after at 180.
static_assert(offsetof(_CWSCANINFO, AutoBack) == 176);
static_assert(offsetof(_CWSCANINFO, Compression) == 192);
static_assert(offsetof(_CWSCANINFO, MaxBufferSize) == 212);
static_assert(offsetof(_CWSCANINFO, Value) == 216);
// The last field: 228 + 4 reaches the full size, so there is no padding at the end.
static_assert(offsetof(_CWSCANINFO, ActiveSide) == 228);
static_assert(sizeof(_CWSCANHRDW) == 4 && sizeof(_CWSCANMODE) == 4 && sizeof(_CWSCANCOMMAND) == 4 &&
              sizeof(_CWSTATUS) == 4);

// The values of Value with which a CWSCAN_CONFIG of the data type CWSCANMODE_DSDATA applies the
// source-specific data block; the second also brings the source's duplex setting in step with
// the record's. Any other value applies nothing.
inline constexpr LONG CWDSDATA_APPLY = 0x4477;
// Both values are below 0x10000, so CWAddressOf returns null for them and a Value that holds one
// is not mistaken for an address.
inline constexpr LONG CWDSDATA_APPLY_SYNC = 0x4478;

// An address carried in a 32-bit field (Value, ScanDirection, RawDataFormat, Mirror). The lowest
// 64 KiB never hold a valid address, so a number below 0x10000 is a number, never an address:
// null, and the field is neither read nor written through.
template <class T = void>
inline T* CWAddressOf(LONG field) {
  // The comparison must be unsigned. An address in the upper 2 GiB, such as 0xA0000000, is
  // negative as a LONG and would otherwise count as a small number and be dropped.
  DWORD value = static_cast<DWORD>(field);
  // The limit itself passes: 0xFFFF gives null, 0x10000 gives a pointer.
  if (value < 0x10000u) return nullptr;
  // Going through the unsigned ULONG_PTR widens with zeros where pointers are larger than 32 bits.
  // Nothing here checks that the memory is readable, aligned or really a T; the caller answers for
  // that.
  return reinterpret_cast<T*>(static_cast<ULONG_PTR>(value));
}
