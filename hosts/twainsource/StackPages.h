// The pages of a job taken from the real stack, as the device's source takes them: the
// scanner's device key found, its in-process HAL (the x86 copy, INPROC_CLSID) created and bound
// to the scanner's HAL service, the settings made from the source's capabilities, the scanner
// locked and the job read page by page into raster blocks of this process, which the service
// fills from the driver; each side comes back as rows the way the source transfers them.
#pragma once

#include <string>
#include <vector>

#include "hosts/twainsource/SourcePages.h"

struct StackJobRequest {
  TW_UINT16 pixelType = TWPT_BW;
  TW_UINT32 resolution = 300;  // dots per inch
  bool duplex = false;
  bool jpeg = false;
  TW_UINT32 jpegQuality = 80;
};

// One side of a sheet: its format and resolution, and its rows (BytesPerRow each, RGB red first,
// bitonal with 1 for black) or, for JPEG, the whole JPEG data.
struct StackSide {
  SourcePageFormat format;
  TW_UINT32 resolution = 0;
  bool jpeg = false;
  std::vector<BYTE> bytes;
};

// The module that holds the scan through the stack (LMN45Stack.dll beside the staged source):
// the source loads it for its first job, so that a source that makes its own pages (a test's)
// never carries the COM and HAL client code.
inline constexpr wchar_t kStackModule[] = L"C:\\Windows\\twain_32\\LMN45\\LMN45Stack.dll";

// Its export LMN45Stack_ScanJob: scans the job, its sides in order, front before back. On
// failure (FALSE), the condition code the source reports (TWCC_NOMEDIA for an empty feeder,
// TWCC_PAPERJAM, ...) and what failed; sides scanned before a failure stay in *sides.
typedef BOOL (*LMN45STACK_SCANJOB)(const StackJobRequest* request, std::vector<StackSide>* sides,
                                   TW_UINT16* condition, std::string* error);
