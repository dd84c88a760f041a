// Quantization tables of the hardware JPEG engine: the quality scale, the table pair sent to
// the scanner before a scan and the process-wide pair in use that the JFIF header repeats.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::lld::jpeg {

constexpr DWORD kQuantizationTableSize = 64;
constexpr DWORD kQuantizationPairSize = 2 * kQuantizationTableSize;

// The standard zig-zag sequence: entry i is the natural (row-major) index of coefficient i.
extern const BYTE kZigZag[kQuantizationTableSize];
// Base luminance and chrominance tables, natural order.
extern const BYTE kBaseLuminanceTable[kQuantizationTableSize];
extern const BYTE kBaseChrominanceTable[kQuantizationTableSize];
// This model's tables for the highest qualities (scale factor 26 or less), natural order.
extern const BYTE kFixedLuminanceTable[kQuantizationTableSize];
extern const BYTE kFixedChrominanceTable[kQuantizationTableSize];

// The scale factor of a quality: 5000 / q below 50, else 200 - 2q (a quality of 0 counts as 1).
DWORD JpegScaleFactor(DWORD quality);

// Fills pair with the luminance table and then the chrominance table for the scale factor.
void ComputeQuantizationTables(DWORD scaleFactor, BYTE pair[kQuantizationPairSize]);

// The pair in use (the base tables until a scan preparation stores another).
void SetQuantizationTablesInUse(const BYTE pair[kQuantizationPairSize]);
DWORD GetLuminanceTable(const BYTE** table);
DWORD GetChrominanceTable(const BYTE** table);

}  // namespace lmn45::lld::jpeg
