// The scanner's records as the driver keeps them: multi-byte fields in host byte order,
// byte-exact layouts (packed), and the swap of each record between wire and host order.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

#pragma pack(push, 1)

// Sense of the last REQUEST SENSE (classic wire layout; host order in memory).
struct AvisionSenseData {
  BYTE ErrorCode;            // 0
  BYTE SegNum;               // 1
  BYTE SenseKey;             // 2: bits 0-3 the key, SENSE_ILI
  DWORD InfoBytes;           // 3
  BYTE AddLength;            // 7
  DWORD CommandInfo;         // 8: data-phase count of the failed command after an automatic sense
  BYTE ASC;                  // 12
  BYTE ASCQ;                 // 13
  BYTE Reserved14;           // 14
  BYTE SenseKeySpecific[3];  // 15
  DWORD ASByte;              // 18
  BYTE ExtendedInfo1[3];     // 22: u24
  BYTE ExtendedInfo2[3];     // 25: u24
  DWORD ExtendedInfo3;       // 28
};

// Inquiry record: bytes 0-158 the classic inquiry data, 159-166 only in the record.
struct AvisionInq {
  BYTE ProductQualifier;       // 0
  BYTE RMB_DType;              // 1
  BYTE IVersion;               // 2
  BYTE AENC;                   // 3
  BYTE AdditionalLength;       // 4
  BYTE SIDReserved[2];         // 5
  BYTE Addr;                   // 7
  char VendorIdent[8];         // 8
  char ProductIdent[16];       // 16
  char ProductReversion[4];    // 32
  BYTE Ability;                // 36
  BYTE OpticalResolution;      // 37
  BYTE MaximumResolution;      // 38
  BYTE ExtendedAbility;        // 39
  WORD MaxGrayXRes;            // 40
  WORD MaxGrayYRes;            // 42
  WORD MaxColorXRes;           // 44
  WORD MaxColorYRes;           // 46
  WORD MaxSizeReadByDriver;    // 48
  BYTE AbilityEx1;             // 50
  BYTE AbilityEx2;             // 51
  BYTE AbilityEx3;             // 52
  BYTE LineDif;                // 53
  BYTE ColorPixelBound;        // 54
  BYTE GrayPixelBound;         // 55
  BYTE Gray4bitsPixelBound;    // 56
  BYTE LineartPixelBound;      // 57
  BYTE HalftonePixelBound;     // 58
  BYTE ErrorDiffusionPixelBound;  // 59
  BYTE ChannelsPerPixel;       // 60
  BYTE BitsPerChannel;         // 61
  BYTE ScannerType;            // 62
  BYTE HalftoneNum;            // 63
  BYTE ErrorDiffusionNum;      // 64
  BYTE HalftoneIndex[10];      // 65
  WORD MaxShadingTarget;       // 75
  WORD TransparencyMaxWidth;   // 77
  WORD TransparencyMaxLength;  // 79
  WORD FlatbedMaxWidth;        // 81
  WORD FlatbedMaxLength;       // 83
  WORD ADFMaxWidth;            // 85
  WORD ADFMaxLength;           // 87
  WORD OpticalResEx;           // 89
  BYTE ASICShadingTableType;   // 91
  BYTE ButtonNumber;           // 92
  BYTE AbilityEx4;             // 93
  BYTE AbilityEx5;             // 94
  BYTE AbilityEx6;             // 95
  BYTE ByModelFields[32];      // 96
  BYTE AbilityEx7;             // 128
  BYTE YCbCrCapability;        // 129
  BYTE ADFHardMaxLengthHighByte;  // 130
  WORD ADFHardMaxLength;       // 131
  BYTE AbilityEx8;             // 133
  WORD ExtWord134;             // 134
  WORD ExtWord136;             // 136
  WORD ExtWord138;             // 138
  WORD ExtWord140;             // 140
  WORD ExtWord142;             // 142
  WORD ExtWord144;             // 144
  BYTE Reserved146[2];         // 146
  BYTE AbilityByte148;         // 148
  BYTE AbilityByte149;         // 149
  BYTE Reserved150;            // 150
  WORD ExtWord151;             // 151
  BYTE AbilityByte153;         // 153
  BYTE AbilityByte154;         // 154
  BYTE AbilityByte155;         // 155
  BYTE AbilityByte156;         // 156
  BYTE AbilityByte157;         // 157
  BYTE AbilityByte158;         // 158
  BYTE AbilityByte159;         // 159
  BYTE ExtDword160[4];         // 160
  BYTE AbilityByte164;         // 164
  WORD ExtWord165;             // 165
};

// Non-volatile data record (counters, calibration offsets, dates, serial number, timers).
struct AvisionNVMData {
  DWORD PadScanCount;            // 0
  DWORD ADFSingleModeScanCount;  // 4
  DWORD ADFDuplexModeScanCount;  // 8
  DWORD FlatbedScanCount;        // 12
  WORD LeadingEdgeFlatbed;       // 16
  WORD SideEdgeFlatbed;          // 18
  WORD LeadingEdgeADFFrontPage;  // 20
  WORD SideEdgeADFFrontPage;     // 22
  WORD LeadingEdgeADFRearPage;   // 24
  WORD SideEdgeADFRearPage;      // 26
  WORD BornMonth;                // 28
  WORD BornDay;                  // 30
  WORD BornYear;                 // 32
  WORD FirstScanMonth;           // 34
  WORD FirstScanDay;             // 36
  WORD FirstScanYear;            // 38
  WORD VerticalMagnification;    // 40
  WORD HorizontalMagnification;  // 42
  BYTE CCDType;                  // 44
  BYTE ScanSpeedCode;            // 45
  char SN[24];                   // 46
  WORD PowerSavingTime;          // 70
  BYTE AutoFeed;                 // 72
  DWORD RollerCount;             // 73
  DWORD MultifeedCount;          // 77
  DWORD JamCount;                // 81
  BYTE Reserved85;               // 85
  char IdentifyInfo[16];         // 86
  char FormalName[16];           // 102
  BYTE Reserved118[4];           // 118
  WORD PowerOffTime;             // 122
  BYTE Reserved124[4];           // 124
};

// Bits of the scan window record: its ADF byte, and the sides in SetCapEx1.
constexpr BYTE kAdfWindow = 0x80;       // ADF: the source is the feeder, not a flatbed
constexpr BYTE kDuplexWindow = 0x10;    // SetCapEx1: both sides
constexpr BYTE kBackOnlyWindow = 0x08;  // SetCapEx1: the back side alone
// The media check's status byte: paper in the feeder.
constexpr BYTE kPaperPresent = 0x01;

// Scan window record (filled by the settings model).
struct AvisionWindowDesc {
  BYTE Identify;                // 0
  BYTE Reserved;                // 1
  WORD XRes;                    // 2
  WORD YRes;                    // 4
  DWORD XStart;                 // 6
  DWORD YStart;                 // 10
  DWORD Width;                  // 14
  DWORD Length;                 // 18
  BYTE Brightness;              // 22
  BYTE Threshold;               // 23
  BYTE Contrast;                // 24
  BYTE ImageComp;               // 25
  BYTE BitsPerChannel;          // 26
  WORD HalftoneNum;             // 27
  BYTE RIF;                     // 29
  WORD BitOrder;                // 30
  BYTE CompressType;            // 32
  BYTE CompressArg;             // 33
  WORD wPaperLength;            // 34
  BYTE Reserved2[4];            // 36
  BYTE VendorSP;                // 40
  BYTE VSPLength;               // 41
  BYTE ADF;                     // 42
  BYTE Highlight;               // 43
  BYTE Shadow;                  // 44
  WORD PixelNum;                // 45
  WORD LineNum;                 // 47
  BYTE UseTrans;                // 49
  BYTE IRExposureFactor;        // 50
  WORD RExposure;               // 51
  WORD GExposure;               // 53
  WORD BExposure;               // 55
  BYTE SetCapEx1;               // 57
  BYTE AutofocusLinesPerSteps;  // 58
  BYTE HiBytePixelNum;          // 59
  BYTE HiByteLineNum;           // 60
  BYTE BackgroundLines;         // 61
  BYTE PagesPerJob;             // 62
  BYTE MFDenable;               // 63
  BYTE MFDlevel;                // 64
  BYTE JPEGQuality;             // 65
  BYTE Reserved66[2];           // 66
  WORD Reserved68;              // 68: swapped with the other 16-bit fields
  BYTE Reserved70;              // 70
  BYTE IPBlock0[7];             // 71: image-processing block bytes 0-6
  BYTE IPBlurLevel;             // 78: block byte 7
  BYTE IPSharpenLevel;          // 79: block byte 8
  BYTE IPBlock9;                // 80
  BYTE IPBlankPageLevel;        // 81: block byte 10
  BYTE IPBlock11[5];            // 82
  BYTE IPCropMode;              // 87: block byte 16
  BYTE IPBlock17[8];            // 88
  BYTE IPRotation;              // 96: block byte 25
  BYTE IPBlock26[10];           // 97
  DWORD LongLengthFlags;        // 107
};

// Classic SET WINDOW parameter list: the 8-byte header and the descriptor.
struct AvisionWindowHeader {
  BYTE Reserved[6];
  WORD Length;  // descriptor bytes that follow
};
struct AvisionWindowParams {
  AvisionWindowHeader Data;
  AvisionWindowDesc Desc;
};

// Calibration format.
struct AvisionCalibrationFormat {
  WORD PixelPerLine;            // 0
  BYTE BytesPerChannel;         // 2
  BYTE lineCount;               // 3
  BYTE Flag;                    // 4
  BYTE Ability1;                // 5
  BYTE RGain;                   // 6
  BYTE GGain;                   // 7
  BYTE BGain;                   // 8
  WORD RShading;                // 9
  WORD GShading;                // 11
  WORD BShading;                // 13
  WORD RDarkShading;            // 15
  WORD GDarkShading;            // 17
  WORD BDarkShading;            // 19
  BYTE TrueGrayGain;            // 21
  WORD TrueGrayShadingTarget;   // 22
  WORD TrueGrayDarkShading;     // 24
  BYTE Reserved26[6];           // 26
};

// Button status as received.
struct AvisionButtonStatus {
  BYTE Status;        // 0
  BYTE Index[5];      // 1
  BYTE FuncNum;       // 6
  BYTE Reserved[9];   // 7
};

// Duplex transfer mode as received; the 16-bit field at 5 in host order.
struct AvisionDuplexTransferMode {
  BYTE Header[4];      // 0
  BYTE Mode;           // 4
  WORD LinesPerChunk;  // 5
};

#pragma pack(pop)

// A window's 24-bit bytes per line and line count (high byte and low word).
inline DWORD WindowBytesPerLine(const AvisionWindowDesc& desc) {
  return DWORD(desc.HiBytePixelNum) * 65536 + desc.PixelNum;
}
inline DWORD WindowLines(const AvisionWindowDesc& desc) { return DWORD(desc.HiByteLineNum) * 65536 + desc.LineNum; }

static_assert(sizeof(AvisionSenseData) == 32);
static_assert(sizeof(AvisionInq) == 167);
static_assert(sizeof(AvisionNVMData) == 128);
static_assert(sizeof(AvisionWindowDesc) == 111);
static_assert(sizeof(AvisionWindowParams) == 119);
static_assert(sizeof(AvisionCalibrationFormat) == 32);
static_assert(sizeof(AvisionButtonStatus) == 16);
static_assert(sizeof(AvisionDuplexTransferMode) == 7);
static_assert(offsetof(AvisionInq, ADFMaxWidth) == 85 && offsetof(AvisionInq, AbilityEx7) == 128 &&
              offsetof(AvisionInq, ExtWord151) == 151 && offsetof(AvisionInq, AbilityByte164) == 164);
static_assert(offsetof(AvisionNVMData, RollerCount) == 73 && offsetof(AvisionNVMData, PowerOffTime) == 122);
static_assert(offsetof(AvisionWindowDesc, SetCapEx1) == 57 && offsetof(AvisionWindowDesc, IPRotation) == 96 &&
              offsetof(AvisionWindowDesc, LongLengthFlags) == 107);
static_assert(offsetof(AvisionSenseData, ASC) == 12 && offsetof(AvisionSenseData, ExtendedInfo3) == 28);

// Sense keys and flags.
constexpr BYTE SENSE_KEY_NO_SENSE = 0x00;
constexpr BYTE SENSE_KEY_NOT_READY = 0x02;
constexpr BYTE SENSE_KEY_MEDIUM_ERROR = 0x03;
constexpr BYTE SENSE_KEY_HARDWARE_ERROR = 0x04;
constexpr BYTE SENSE_KEY_ILLEGAL_REQUEST = 0x05;
constexpr BYTE SENSE_KEY_UNIT_ATTENTION = 0x06;
constexpr BYTE SENSE_KEY_VENDOR_SPECIFIC = 0x09;
constexpr BYTE SENSE_KEY_ABORTED_COMMAND = 0x0B;
constexpr BYTE SENSE_ILI = 0x20;

// The u24 fields of the sense record, in host order.
DWORD GetExtendedInfo1(const AvisionSenseData& sense);
DWORD GetExtendedInfo2(const AvisionSenseData& sense);

// Byte swaps (each is its own inverse).
void SwapSenseData(AvisionSenseData& sense);          // InfoBytes, ExtendedInfo1-3
void SwapInquiryData(AvisionInq& inq);                // classic inquiry fields
void SwapInquiryDataNew(BYTE* response, size_t len);  // New INQUIRY response, fields inside len
void SwapNVMData(AvisionNVMData& nvm);
void SwapWindowData(AvisionWindowParams& params);     // header length and descriptor fields
void SwapWindowDesc(AvisionWindowDesc& desc);
void SwapCalibrationFormat(AvisionCalibrationFormat& format);
