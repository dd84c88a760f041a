// The test controls of the stand-in TWAIN data source LMN45.ds, exported beside DS_Entry. A
// test loads the same file the hardware module loads (the loader keeps one copy of it in the
// process) and looks these up by name; LMN45DS_Reset brings the source back to its defaults,
// among them pages it makes itself (SourcePages.h) in place of the scanner's.
//  - a result per triplet: every call of (DG, DAT, MSG) answers the return code, and DAT_STATUS
//    then reports the condition code (LMN45DS_SetResult);
//  - a C++ exception thrown out of DS_Entry for one triplet (LMN45DS_SetThrow);
//  - the groups its identity reports (without DF_DS2 it is no TWAIN 2 source);
//  - a capability's item type, current value and offered values (a MSG_SET of a value it does
//    not offer fails with TWCC_BADVALUE), a refusal of its MSG_SET, or the exact container bytes
//    it answers to MSG_GET or MSG_GETCURRENT;
//  - an announcement by the callback it was handed, to an identity id, as DAT_NULL or as
//    DAT_CALLBACK / MSG_INVOKE_CALLBACK (any thread may call it);
//  - the list of every capability MSG_SET in order (item type, count, first item or text);
//  - what it was given: the image layout, the grey and colour response tables, custom data;
//  - the transcript of every triplet it was called with, and the container of the last MSG_SET
//    of a capability.
#pragma once

#include <cstdint>

#include "interfaces/Twain.h"

struct TwainSourceTriplet {
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
};

typedef void (*LMN45DS_RESET)();
typedef void (*LMN45DS_SETRESULT)(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 returnCode,
                                  TW_UINT16 conditionCode);
typedef void (*LMN45DS_SETTHROW)(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg);
typedef void (*LMN45DS_SETSUPPORTEDGROUPS)(TW_UINT32 groups);
typedef void (*LMN45DS_SETCAP)(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 current, const TW_UINT32* offered,
                               TW_UINT32 offeredCount);
// Refuses MSG_SET of cap (of the item value only, or of any value with kAnyValue).
inline constexpr TW_UINT32 kAnyValue = 0xFFFFFFFFu;
typedef void (*LMN45DS_REFUSESET)(TW_UINT16 cap, TW_UINT32 value, TW_UINT16 returnCode, TW_UINT16 conditionCode);
typedef void (*LMN45DS_SETANSWER)(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 conType, const void* bytes, TW_UINT32 size);
typedef TW_UINT16 (*LMN45DS_ANNOUNCE)(TW_UINT32 destinationId, TW_UINT16 message, int byCallback);
typedef TW_UINT32 (*LMN45DS_TRANSCRIPTSIZE)();
typedef TwainSourceTriplet (*LMN45DS_TRANSCRIPTENTRY)(TW_UINT32 index);
// The bytes of the last MSG_SET container of cap (copied up to size): its length, 0 for none.
typedef TW_UINT32 (*LMN45DS_LASTSET)(TW_UINT16 cap, TW_UINT16* conType, void* bytes, TW_UINT32 size);
// Whether the source is open (between MSG_OPENDS and MSG_CLOSEDS).
typedef int (*LMN45DS_ISOPEN)();



struct TwainSourceSetting {
  TW_UINT16 cap;
  TW_UINT16 conType;
  TW_UINT16 itemType;
  TW_UINT32 count;
  TW_UINT32 value;  // the first item's bits (TW_FIX32: Whole | Frac << 16)
  char text[34];    // the text of a string item
};
typedef TW_UINT32 (*LMN45DS_SETTINGCOUNT)();
typedef TwainSourceSetting (*LMN45DS_SETTING)(TW_UINT32 index);
// What the source holds for DAT_GRAYRESPONSE, DAT_RGBRESPONSE, DAT_CUSTOMDSDATA or
// DAT_IMAGELAYOUT (copied up to size): its length.
typedef TW_UINT32 (*LMN45DS_RECORDED)(TW_UINT16 what, void* bytes, TW_UINT32 size);
typedef void (*LMN45DS_SETLAYOUT)(const TW_IMAGELAYOUT* layout);
// The input selection (vendor capability 0x8021, a text capability of stringType, TW_STR255 as
// the device's source answers it): its entries, whether each one's camera is enabled
// (CAP_CAMERAENABLED answers for the selected entry) and the current entry.
typedef void (*LMN45DS_SETINPUTS)(const char* const* names, const int* cameras, TW_UINT32 count, TW_UINT32 current,
                                  TW_UINT16 stringType);
// The job of a source that a test reset (one that was not scans the scanner's job through the
// stack): the sheets it makes pages for (1 after LMN45DS_Reset) (images = sheets, twice with
// CAP_DUPLEXENABLED) and how the source announces its transfer at MSG_ENABLEDS.
enum : TW_UINT16 {
  kAnnounceInside = 0,          // DAT_NULL / MSG_XFERREADY from within MSG_ENABLEDS
  kAnnounceThreadNull = 1,      // DAT_NULL from a thread of its own
  kAnnounceThreadCallback = 2,  // DAT_CALLBACK / MSG_INVOKE_CALLBACK from a thread of its own
  kAnnounceProcessEvent = 3,    // TWRC_DSEVENT with MSG_XFERREADY at the next MSG_PROCESSEVENT
  kAnnounceCloseRequest = 4,    // MSG_CLOSEDSREQ from within MSG_ENABLEDS
  kAnnounceNever = 5,
};
typedef void (*LMN45DS_SETJOB)(TW_UINT32 sheets, TW_UINT16 announce);
// The first transfer of image (from 0) fails with conditionCode (1: the fatal result), and so
// does its MSG_ENDXFER.
typedef void (*LMN45DS_SETIMAGEFAILURE)(TW_UINT32 image, TW_UINT16 conditionCode);
// With ICAP_COMPRESSION TWCP_JPEG each image is transferred as these bytes.
typedef void (*LMN45DS_SETJPEG)(const void* bytes, TW_UINT32 size);
// Extended information: the printer text (null: not supported), barcodes (type and text) with
// the count it reports for them, and its own item 0x8001 (when hasPageItem).
typedef void (*LMN45DS_SETEXTENDEDINFO)(const char* printerText, const TW_UINT32* types, const char* const* texts,
                                        TW_UINT32 count, TW_UINT32 reportedCount, int hasPageItem, TW_UINT32 pageItem);
// A faulty source: every memory transfer reports extra bytes more than it wrote.
typedef void (*LMN45DS_SETOVERREPORT)(TW_UINT32 extra);
