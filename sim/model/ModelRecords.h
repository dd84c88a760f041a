// The simulated LMN45's own description of itself, as named fields, and the bytes it puts on
// the wire for them: the classic inquiry data, the New inquiry response and the non-volatile
// data. Written from the device's side, independently of the driver's records.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::sim {

// Identity and capabilities. The New response carries the words and capability bytes named
// here; the classic data carries the classic fields.
struct ModelInquiry {
  BYTE deviceType = 6;  // scanner
  std::string vendor = "KESTREL ";            // 8 characters on the wire
  std::string product = "LUMERIN N45     ";   // 16
  std::string revision = "1.05";              // 4
  WORD flatbedMaxWidth = 0;                   // 1/300 inch: sheet-fed, no flatbed
  WORD flatbedMaxLength = 0;
  WORD adfMaxWidth = 2550;                    // 8.5 inch
  WORD adfMaxLength = 4200;                   // 14 inch
  WORD transparencyMaxWidth = 0;
  WORD transparencyMaxLength = 0;
  BYTE adfHardMaxLengthHighByte = 0;
  WORD adfHardMaxLength = 35400;              // 118 inch, long-document mode
  WORD w54 = 0x0001;                          // scanner type 1; maximum resolution from word 60
  WORD w56 = 0x0100;                          // capability word
  WORD opticalDpi = 600;
  WORD maxDpi = 600;                          // word 60
  WORD maxDpiAlt = 600;                       // word 62
  std::vector<BYTE> halftoneIndices = {0x01, 0x02};
  BYTE errorDiffusionCount = 1;
  BYTE lineartPixelBound = 32, grayPixelBound = 8, colorPixelBound = 8, halftonePixelBound = 32,
       gray4PixelBound = 16, errorDiffusionPixelBound = 32;
  BYTE buttonNumber = 2;
  WORD word80 = 0, word82 = 0, word84 = 0, word86 = 0;
  BYTE c88 = 0x00;
  BYTE c89 = 0x40;  // power-off timer
  BYTE c90 = 0x00;
  BYTE c91 = 0x01;  // truncation lengths
  BYTE c92 = 0x00;
  BYTE yCbCr = 0;
  BYTE c96 = 0x10;  // LCD texts
  std::array<BYTE, 4> extDword160 = {0, 0, 0, 1};  // image-processing block supported
  std::array<BYTE, 3> levels103 = {200, 200, 200};
  std::array<BYTE, 3> levels109 = {100, 100, 100};
  // Set to replace the length field at bytes 3-4 (0 = the real length).
  WORD totalLengthOverride = 0;

  // Classic inquiry data only.
  BYTE additionalLength = 154;  // bytes after byte 4: 159 in all
  BYTE ability = 0, extendedAbility = 0;
  BYTE abilityEx1 = 0, abilityEx2 = 0x04, abilityEx3 = 0x10, abilityEx4 = 0, abilityEx5 = 0x04,
       abilityEx6 = 0x06, abilityEx7 = 0, abilityEx8 = 0;
  BYTE abilityByte149 = 0x05;
};

// Non-volatile data.
struct ModelNVM {
  DWORD padScanCount = 1520;
  DWORD adfSingleModeScanCount = 1210;
  DWORD adfDuplexModeScanCount = 310;
  DWORD flatbedScanCount = 0;
  WORD leadingEdgeFlatbed = 0, sideEdgeFlatbed = 0;
  WORD leadingEdgeADFFrontPage = 12, sideEdgeADFFrontPage = 8;
  WORD leadingEdgeADFRearPage = 14, sideEdgeADFRearPage = 9;
  WORD bornMonth = 3, bornDay = 17, bornYear = 2026;
  WORD firstScanMonth = 4, firstScanDay = 2, firstScanYear = 2026;
  WORD verticalMagnification = 1000, horizontalMagnification = 1000;
  BYTE ccdType = 0x02, scanSpeedCode = 0x01;
  std::string serialNumber = "LMN45SIM0001";  // up to 24 characters
  WORD powerSavingTime = 15;
  BYTE autoFeed = 0;
  DWORD rollerCount = 1520, multifeedCount = 3, jamCount = 2;
  std::string identifyInfo = "LMN45";          // up to 16
  std::string formalName = "Lumerin N45";      // up to 16
  WORD powerOffTime = 240;
};

// The classic inquiry data: 159 bytes, big-endian.
std::vector<BYTE> ClassicInquiryBytes(const ModelInquiry& inquiry);
// The New inquiry response: the fixed part, then the strings and the halftone and
// error-diffusion sections.
std::vector<BYTE> NewInquiryBytes(const ModelInquiry& inquiry);
// The 128-byte record, big-endian, and back.
std::array<BYTE, 128> NVMBytes(const ModelNVM& nvm);
ModelNVM ParseNVM(const BYTE* bytes);

}  // namespace lmn45::sim
