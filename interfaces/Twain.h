// TWAIN 2 definitions: the types, records and constants of the published TWAIN 2 standard that
// the hardware module and the device's data source exchange, in the standard's Linux calling
// form (plain C calls) and with its 2-byte packing. Identifiers and handles are 32-bit fields in
// the 32-bit process the contract exists for; the sizes below are those of a 32-bit build.
#pragma once

#include <cstdint>

typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
// Two bytes wide, unlike a C++ bool or the Windows BOOL, so a field of this type must be filled
// through its own type and not through a pointer to either.
typedef uint16_t TW_BOOL;
typedef void* TW_HANDLE;
typedef void* TW_MEMREF;
typedef uintptr_t TW_UINTPTR;
// Room for the text, its terminating null and, where needed, a byte that keeps the size even: 32 +
// 1 + 1 = 34, while 255 + 1 = 256 needs none.
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];

#pragma pack(push, 2)

// Fixed-point number: Whole + Frac / 65536. Frac is unsigned and only adds, so a negative value
// takes the next lower Whole: 8.5 is {8, 32768} and -1.5 is {-2, 32768}.
typedef struct {
  TW_INT16 Whole;
  TW_UINT16 Frac;
} TW_FIX32, *pTW_FIX32;

typedef struct {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
} TW_VERSION, *pTW_VERSION;

// The 2-byte packing puts SupportedGroups at offset 50 (4 + 42 + 2 + 2); natural alignment would
// move it to 52 and shift the names behind it. Three names of 34 bytes bring the size to 50 + 4 +
// 102 = 156.
typedef struct {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
} TW_IDENTITY, *pTW_IDENTITY;

// hContainer is a handle and must be locked before the container is read. ConType tells which
// container record lies behind it, so it is checked before the cast.
typedef struct {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
} TW_CAPABILITY, *pTW_CAPABILITY;

// Item holds the value's raw bits, to be read by ItemType. A TWTY_FIX32 is copied as bits, not
// converted as a number: on a little-endian machine 200.5 is 0x800000C8, Whole in the low half and
// Frac in the high half.
typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
} TW_ONEVALUE, *pTW_ONEVALUE;

// ItemList starts a tail of NumItems items whose width ItemType gives. The items begin at offset 6
// although sizeof is 8, so a buffer is sized from the offset: five TWTY_UINT16 items take 6 + 5 *
// 2 = 16 bytes.
typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT8 ItemList[1];
} TW_ARRAY, *pTW_ARRAY;

// CurrentIndex and DefaultIndex are zero-based positions in ItemList, not values, and must stay
// below NumItems. The items start at offset 14: three TWTY_UINT16 items take 14 + 3 * 2 = 20
// bytes.
typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  TW_UINT8 ItemList[1];
} TW_ENUMERATION, *pTW_ENUMERATION;

typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
} TW_RANGE, *pTW_RANGE;

typedef struct {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
} TW_USERINTERFACE, *pTW_USERINTERFACE;

typedef struct {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
} TW_EVENT, *pTW_EVENT;

typedef struct {
  TW_UINT16 ConditionCode;
  TW_UINT16 Data;
} TW_STATUS, *pTW_STATUS;

typedef struct {
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
} TW_SETUPMEMXFER, *pTW_SETUPMEMXFER;

// Flags decides how TheMem is read: with TWMF_POINTER it is an address to use directly, with
// TWMF_HANDLE it must be locked first. The owner bit tells who frees it.
typedef struct {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
} TW_MEMORY, *pTW_MEMORY;

typedef struct {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
} TW_IMAGEMEMXFER, *pTW_IMAGEMEMXFER;

// Width and length are signed because -1 stands for a size not yet known. Only the first
// SamplesPerPixel entries of BitsPerSample count: 8-bit RGB has three entries of 8 and
// BitsPerPixel 24.
typedef struct {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
} TW_IMAGEINFO, *pTW_IMAGEINFO;

typedef struct {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
} TW_FRAME, *pTW_FRAME;

typedef struct {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT, *pTW_IMAGELAYOUT;

// Count is unsigned, and 0xFFFF (-1 as a signed value) means that more transfers follow but their
// number is not known, so it cannot serve as a loop bound.
typedef struct {
  TW_UINT16 Count;
  union {
    TW_UINT32 EOJ;
    TW_UINT32 Reserved;
  };
} TW_PENDINGXFERS, *pTW_PENDINGXFERS;

typedef struct {
  TW_UINT32 InfoLength;
  TW_HANDLE hData;
} TW_CUSTOMDSDATA, *pTW_CUSTOMDSDATA;

typedef struct {
  TW_UINT8 Index;
  TW_UINT8 Channel1;
  TW_UINT8 Channel2;
  TW_UINT8 Channel3;
} TW_ELEMENT8, *pTW_ELEMENT8;

// Response is the first entry of a table with one entry per sample value: 8-bit data needs 256 * 4
// = 1024 bytes, not sizeof.
typedef struct {
  TW_ELEMENT8 Response[1];
} TW_GRAYRESPONSE, *pTW_GRAYRESPONSE, TW_RGBRESPONSE, *pTW_RGBRESPONSE;

// ReturnCode belongs to the single item, so one request can deliver some items and refuse others.
// Item holds the value itself or, when the data does not fit, a handle to it.
typedef struct {
  TW_UINT16 InfoID;
  TW_UINT16 ItemType;
  TW_UINT16 NumItems;
  TW_UINT16 ReturnCode;
  TW_UINTPTR Item;
} TW_INFO, *pTW_INFO;

// Info is the start of NumInfos records: in a 32-bit build a request for three items takes 4 + 3 *
// 12 = 40 bytes.
typedef struct {
  TW_UINT32 NumInfos;
  TW_INFO Info[1];
} TW_EXTIMAGEINFO, *pTW_EXTIMAGEINFO;

typedef struct {
  TW_MEMREF CallBackProc;
  TW_UINTPTR RefCon;
  TW_INT16 Message;
} TW_CALLBACK, *pTW_CALLBACK;

// The source manager's entry and the memory functions a source is handed.
typedef TW_UINT16 (*DSMENTRYPROC)(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                  TW_UINT16 MSG, TW_MEMREF pData);
typedef TW_HANDLE (*DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void (*DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF (*DSM_MEMLOCK)(TW_HANDLE handle);
typedef void (*DSM_MEMUNLOCK)(TW_HANDLE handle);

typedef struct {
  TW_UINT32 Size;
  DSMENTRYPROC DSM_Entry;
  DSM_MEMALLOCATE DSM_MemAllocate;
  DSM_MEMFREE DSM_MemFree;
  DSM_MEMLOCK DSM_MemLock;
  DSM_MEMUNLOCK DSM_MemUnlock;
} TW_ENTRYPOINT, *pTW_ENTRYPOINT;

#pragma pack(pop)

// A data source's one export.
typedef TW_UINT16 (*DSENTRYPROC)(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

#if UINTPTR_MAX == 0xFFFFFFFFu
// Records with handles, pointers or TW_UINTPTR grow with the pointer width, so the sizes are
// checked in 32-bit builds only: with 8-byte pointers TW_CAPABILITY would be 12 and TW_INFO 16.
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(sizeof(TW_ENTRYPOINT) == 24);
static_assert(sizeof(TW_INFO) == 12);
static_assert(sizeof(TW_EXTIMAGEINFO) == 16);
static_assert(sizeof(TW_CAPABILITY) == 8);
static_assert(sizeof(TW_ONEVALUE) == 6);
static_assert(sizeof(TW_ARRAY) == 8);
static_assert(sizeof(TW_ENUMERATION) == 16);
static_assert(sizeof(TW_RANGE) == 22);
static_assert(sizeof(TW_FIX32) == 4);
static_assert(sizeof(TW_USERINTERFACE) == 8);
static_assert(sizeof(TW_EVENT) == 6);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_MEMORY) == 12);
static_assert(sizeof(TW_IMAGEMEMXFER) == 38);
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_CUSTOMDSDATA) == 8);
static_assert(sizeof(TW_ELEMENT8) == 4);
static_assert(sizeof(TW_CALLBACK) == 10);
#endif

// Data groups and their flags in SupportedGroups.
#define DG_CONTROL 0x0001u
#define DG_IMAGE 0x0002u
#define DG_AUDIO 0x0004u
// The DF_ flags share SupportedGroups with the group bits, so groups are tested with a mask and
// not by equality: DG_CONTROL, DG_IMAGE and DF_APP2 together give 0x20000003.
#define DF_DSM2 0x10000000u
#define DF_APP2 0x20000000u
#define DF_DS2 0x40000000u

// Data argument types.
#define DAT_NULL 0x0000
#define DAT_CAPABILITY 0x0001
#define DAT_EVENT 0x0002
#define DAT_IDENTITY 0x0003
#define DAT_PARENT 0x0004
#define DAT_PENDINGXFERS 0x0005
#define DAT_SETUPMEMXFER 0x0006
#define DAT_SETUPFILEXFER 0x0007
#define DAT_STATUS 0x0008
#define DAT_USERINTERFACE 0x0009
#define DAT_XFERGROUP 0x000A
#define DAT_CUSTOMDSDATA 0x000C
#define DAT_DEVICEEVENT 0x000D
#define DAT_CALLBACK 0x0010
#define DAT_IMAGEINFO 0x0101
#define DAT_IMAGELAYOUT 0x0102
#define DAT_IMAGEMEMXFER 0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_IMAGEFILEXFER 0x0105
#define DAT_GRAYRESPONSE 0x0107
#define DAT_RGBRESPONSE 0x0108
#define DAT_EXTIMAGEINFO 0x010B
#define DAT_ENTRYPOINT 0x0403
#define DAT_CUSTOMBASE 0x8000

// Messages.
#define MSG_NULL 0x0000
#define MSG_GET 0x0001
#define MSG_GETCURRENT 0x0002
#define MSG_GETDEFAULT 0x0003
#define MSG_SET 0x0006
#define MSG_RESET 0x0007
#define MSG_XFERREADY 0x0101
#define MSG_CLOSEDSREQ 0x0102
#define MSG_CLOSEDSOK 0x0103
#define MSG_DEVICEEVENT 0x0104
#define MSG_OPENDS 0x0401
#define MSG_CLOSEDS 0x0402
#define MSG_DISABLEDS 0x0501
#define MSG_ENABLEDS 0x0502
#define MSG_PROCESSEVENT 0x0601
#define MSG_ENDXFER 0x0701
#define MSG_REGISTER_CALLBACK 0x0902
#define MSG_INVOKE_CALLBACK 0x0903
#define MSG_CUSTOMBASE 0x8000

// Return codes.
#define TWRC_SUCCESS 0
// A non-zero code is not the same as a failure: TWRC_XFERDONE reports a finished transfer and
// TWRC_CHECKSTATUS a value accepted with changes. The reason behind a failure is fetched with
// DAT_STATUS.
#define TWRC_FAILURE 1
#define TWRC_CHECKSTATUS 2
#define TWRC_CANCEL 3
#define TWRC_DSEVENT 4
#define TWRC_NOTDSEVENT 5
#define TWRC_XFERDONE 6
#define TWRC_ENDOFLIST 7
#define TWRC_INFONOTSUPPORTED 8
#define TWRC_DATANOTAVAILABLE 9

// Condition codes.
#define TWCC_SUCCESS 0
#define TWCC_BUMMER 1
#define TWCC_LOWMEMORY 2
#define TWCC_NODS 3
#define TWCC_MAXCONNECTIONS 4
#define TWCC_OPERATIONERROR 5
#define TWCC_BADCAP 6
#define TWCC_BADPROTOCOL 9
#define TWCC_BADVALUE 10
#define TWCC_SEQERROR 11
#define TWCC_BADDEST 12
#define TWCC_CAPUNSUPPORTED 13
#define TWCC_CAPBADOPERATION 14
#define TWCC_CAPSEQERROR 15
#define TWCC_DENIED 16
#define TWCC_PAPERJAM 20
#define TWCC_PAPERDOUBLEFEED 21
#define TWCC_FILEWRITEERROR 22
#define TWCC_CHECKDEVICEONLINE 23
#define TWCC_INTERLOCK 24
#define TWCC_DAMAGEDCORNER 25
#define TWCC_NOMEDIA 29

// Container types.
#define TWON_ARRAY 3
#define TWON_ENUMERATION 4
#define TWON_ONEVALUE 5
#define TWON_RANGE 6
#define TWON_DONTCARE16 0xFFFF

// Item types.
#define TWTY_INT8 0x0000
#define TWTY_INT16 0x0001
#define TWTY_INT32 0x0002
#define TWTY_UINT8 0x0003
#define TWTY_UINT16 0x0004
#define TWTY_UINT32 0x0005
#define TWTY_BOOL 0x0006
#define TWTY_FIX32 0x0007
#define TWTY_FRAME 0x0008
#define TWTY_STR32 0x0009
#define TWTY_STR64 0x000A
#define TWTY_STR128 0x000B
#define TWTY_STR255 0x000C
#define TWTY_HANDLE 0x000F

// Capabilities.
#define CAP_XFERCOUNT 0x0001
#define ICAP_COMPRESSION 0x0100
#define ICAP_PIXELTYPE 0x0101
#define ICAP_UNITS 0x0102
#define ICAP_XFERMECH 0x0103
#define CAP_FEEDERENABLED 0x1002
#define CAP_FEEDERLOADED 0x1003
#define CAP_SUPPORTEDCAPS 0x1005
#define CAP_AUTOFEED 0x1007
#define CAP_INDICATORS 0x100B
#define CAP_DUPLEXENABLED 0x1013
#define CAP_AUTOMATICSENSEMEDIUM 0x103B
#define CAP_CAMERAENABLED 0x1036
#define CAP_DOUBLEFEEDDETECTION 0x103F
#define CAP_DOUBLEFEEDDETECTIONRESPONSE 0x1042
#define ICAP_BRIGHTNESS 0x1101
#define ICAP_CONTRAST 0x1103
#define ICAP_FILTER 0x1106
#define ICAP_HALFTONES 0x1109
#define ICAP_ORIENTATION 0x1110
#define ICAP_PHYSICALWIDTH 0x1111
#define ICAP_PHYSICALHEIGHT 0x1112
#define ICAP_XNATIVERESOLUTION 0x1116
#define ICAP_YNATIVERESOLUTION 0x1117
#define ICAP_XRESOLUTION 0x1118
#define ICAP_YRESOLUTION 0x1119
#define ICAP_ROTATION 0x1121
#define ICAP_SUPPORTEDSIZES 0x1122
#define ICAP_THRESHOLD 0x1123
#define ICAP_BITDEPTH 0x112B
#define ICAP_BITDEPTHREDUCTION 0x112C
#define ICAP_MINIMUMHEIGHT 0x1130
#define ICAP_MINIMUMWIDTH 0x1131
#define ICAP_AUTODISCARDBLANKPAGES 0x1134
#define ICAP_NOISEFILTER 0x1148
#define ICAP_OVERSCAN 0x1149
#define ICAP_AUTOMATICBORDERDETECTION 0x1150
#define ICAP_AUTOMATICDESKEW 0x1151
#define ICAP_AUTOMATICROTATE 0x1152
#define ICAP_JPEGQUALITY 0x1153
#define ICAP_AUTOMATICLENGTHDETECTION 0x1158
#define ICAP_AUTOMATICCOLORENABLED 0x1159

// Units, transfer mechanisms, memory flags, languages and countries.
#define TWUN_INCHES 0
#define TWUN_CENTIMETERS 1
#define TWUN_PICAS 2
#define TWUN_POINTS 3
#define TWUN_TWIPS 4
#define TWUN_PIXELS 5
#define TWUN_MILLIMETERS 6
#define TWSX_NATIVE 0
#define TWSX_FILE 1
#define TWSX_MEMORY 2
#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS 0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE 0x0010
#define TWLG_USA 13
#define TWPT_BW 0
#define TWPT_GRAY 1
#define TWPT_RGB 2
#define TWCP_NONE 0
#define TWCP_JPEG 6
#define TWBR_THRESHOLD 0
#define TWBR_HALFTONE 1
#define TWBR_DIFFUSION 3
#define TWBR_DYNAMICTHRESHOLD 4
#define TWDF_ULTRASONIC 0
// Negative, so that zero and up stay free for a size in bytes. In an unsigned Item -2 appears as
// 0xFFFFFFFE and needs a cast to TW_INT32 before an ordering test.
#define TWBP_DISABLE (-2)
#define TWBP_AUTO (-1)
#define TWBT_QRCODE 20
// Extended image information items.
#define TWEI_BARCODETEXT 0x1202
#define TWEI_BARCODETYPE 0x1203
#define TWEI_PATCHCODE 0x1212
#define TWEI_BARCODECOUNT 0x1219
#define TWEI_CHAPTERNUMBER 0x1239
#define TWEI_DOCUMENTNUMBER 0x123A
#define TWEI_PAGENUMBER 0x123B
#define TWEI_FRAMENUMBER 0x123D
#define TWEI_PIXELFLAVOR 0x123F
#define TWEI_PAGESIDE 0x1245
#define TWEI_PAPERCOUNT 0x1249
#define TWEI_PRINTERTEXT 0x124A
#define TWCY_USA 1

// The maker's additions, shared by the module and its device's source.
#define MSG_ZEL_GETIDENTITY 0x8001
#define MSG_ZEL_SCANDIRECTIONDATA 0x8002
#define MSG_ZEL_RAWDATAFORMATDATA 0x8003
#define MSG_ZEL_DEMOIRE 0x8004
// Messages, data arguments and capabilities are separate number spaces: 0x8001 is also
// MSG_ZEL_GETIDENTITY, and the parameter that carries the number tells the two apart.
#define DAT_ZEL_EXTIMAGEINFO 0x8001
#define CAP_ZEL_CW4SESSION 0x809D
#define CAP_ZEL_INPUTSELECTION 0x8021
#define CAP_ZEL_MIRROR 0x8035
#define CAP_ZEL_EDGECLEANUP 0x8036
#define CAP_ZEL_LONGDOCUMENT 0x8046
#define CAP_ZEL_INPUTFLAGS 0x8050
#define CAP_ZEL_ENDORSER 0x8062
#define CAP_ZEL_PAGEVALUE 0x8065
#define CAP_ZEL_VRSMODE 0x8067
#define CAP_ZEL_JPEGTRANSFER 0x806C
#define CAP_ZEL_FLIPBACKSIDE 0x807B
#define CAP_ZEL_LONGDOCUMENTLIMIT 0x8087
#define CAP_ZEL_VRSENABLED 0x808B
#define TWEI_ZEL_PAGEITEM 0x8001
#define TWBT_ZEL_UTF8A 0x8003
#define TWBT_ZEL_UTF8B 0x8004
#define TWBT_PDF417 12
#define TWCC_ZEL_DOCSKEW 0x8000
#define TWCC_ZEL_SHIPLOCK 0x8001
#define TWCC_ZEL_BLANKPAGE 0x8002
