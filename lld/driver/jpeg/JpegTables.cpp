/*
 * Computes quantization table pairs from a quality and holds the pair the process currently uses.
 * A quality becomes a scale factor, and the factor selects either the fixed pair or the scaled
 * base tables. The pair in use is one static array, luminance first; the getters hand out pointers
 * into it, so a later store changes what earlier pointers show. It is filled on first use unless a
 * pair was stored before.
 */
#include "lld/driver/jpeg/JpegTables.h"

#include <cstring>

namespace lmn45::lld::jpeg {

const BYTE kZigZag[kQuantizationTableSize] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const BYTE kBaseLuminanceTable[kQuantizationTableSize] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

const BYTE kBaseChrominanceTable[kQuantizationTableSize] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

const BYTE kFixedLuminanceTable[kQuantizationTableSize] = {
    4,  4,  4,  4,  5,  9,  11, 13, 4,  4,  4,  4,  6,  13, 13, 12,
    4,  4,  4,  5,  9,  12, 15, 12, 4,  4,  5,  6,  11, 19, 17, 14,
    4,  5,  8,  12, 15, 24, 22, 17, 5,  8,  12, 14, 18, 23, 25, 20,
    11, 14, 17, 19, 22, 26, 26, 22, 16, 20, 21, 21, 24, 22, 22, 21};

const BYTE kFixedChrominanceTable[kQuantizationTableSize] = {
    4,  4,  5,  10, 21, 21, 21, 21, 4,  5,  6,  14, 21, 21, 21, 21,
    5,  6,  12, 21, 21, 21, 21, 21, 10, 14, 21, 21, 21, 21, 21, 21,
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
    21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21};

namespace {

// Quality 87 gives 200 - 174 = 26 and takes the fixed pair; quality 86 gives 28 and is scaled.
constexpr DWORD kFixedTablesScale = 26;

BYTE g_tablesInUse[kQuantizationPairSize];
bool g_tablesStored = false;

const BYTE* TablesInUse() {
  if (!g_tablesStored) {
    // A factor of 100 leaves the base tables unchanged: (100 * 16 + 50) / 100 = 16.
    ComputeQuantizationTables(100, g_tablesInUse);
    g_tablesStored = true;
  }
  return g_tablesInUse;
}

void Scale(const BYTE* base, DWORD scaleFactor, BYTE* out) {
  for (DWORD i = 0; i < kQuantizationTableSize; ++i) {
    // Adding 50 rounds to the nearest integer: factor 28 on entry 16 gives 498 / 100 = 4. Large
    // factors need the upper limit below: quality 1 gives 5000, which turns 16 into 800, stored as
    // 255.
    const DWORD value = (scaleFactor * base[i] + 50) / 100;
    out[i] = value == 0 ? 1 : (value > 255 ? 255 : BYTE(value));  // the engine takes bytes
  }
}

}  // namespace

DWORD JpegScaleFactor(DWORD quality) {
  // Keeps the division below from dividing by zero.
  if (quality == 0) quality = 1;
  // Qualities from 100 up are caught first, because 200 - 2 * quality would wrap in unsigned
  // arithmetic above 100.
  return quality < 50 ? 5000 / quality : (quality >= 100 ? 0 : 200 - 2 * quality);
}

void ComputeQuantizationTables(DWORD scaleFactor, BYTE pair[kQuantizationPairSize]) {
  if (scaleFactor <= kFixedTablesScale) {
    std::memcpy(pair, kFixedLuminanceTable, kQuantizationTableSize);
    std::memcpy(pair + kQuantizationTableSize, kFixedChrominanceTable, kQuantizationTableSize);
    return;
  }
  Scale(kBaseLuminanceTable, scaleFactor, pair);
  Scale(kBaseChrominanceTable, scaleFactor, pair + kQuantizationTableSize);
}

void SetQuantizationTablesInUse(const BYTE pair[kQuantizationPairSize]) {
  std::memcpy(g_tablesInUse, pair, kQuantizationPairSize);
  // Without the flag the next getter would overwrite the stored pair with the default one.
  g_tablesStored = true;
}

DWORD GetLuminanceTable(const BYTE** table) {
  if (table != nullptr) *table = TablesInUse();
  return kQuantizationTableSize;
}

DWORD GetChrominanceTable(const BYTE** table) {
  // The chrominance table is the second half of the pair.
  if (table != nullptr) *table = TablesInUse() + kQuantizationTableSize;
  return kQuantizationTableSize;
}

}  // namespace lmn45::lld::jpeg
