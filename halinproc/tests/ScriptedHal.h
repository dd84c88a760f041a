// A service class of the tests for the in-process HAL: halinproctestserver serves it as a local
// server under the CLSID of service class ZELHALLMN45_0. Every call is recorded; answers are
// scripted per call. Code 35 answers S_OK only when pvBufIn is VT_UI4 holding the caller's own
// process id (E_ACCESSDENIED otherwise). Codes that carry bit 30 reach only a direct object:
//   0xC00000F0  *pstrXMLOut := the record, one line per call, and the record is emptied
//   0xC00000F1  strXMLIn "<key> <hresult>" (hexadecimal): the answer of a call from now on;
//               key: a control code (its low byte), or 0x100 LockScanner, 0x101 UnlockScanner,
//               0x102 Read
// Read writes kRasterBytes bytes into the raster buffer's first block and, unless the metadata
// name is "None", a Meta block into the metadata buffer: keys 0x103 the side code (default 2),
// 0x104 the data size (default 0), 0x105 the mode (kMeta...).
// Unscripted answers: S_OK for the standard codes 1 to 38, E_NOTIMPL for the others.
// Record lines: "Control 0x%08X <xml or (null)>", "Lock <pid> <timeout>", "Unlock",
// "Read <raster> <meta> <boundary>".
#pragma once

#include "platform/base/Guid.h"

namespace lmn45::halinproc::testing {

// ZELHALLMN45_0.
inline constexpr CLSID kScriptedHalClass = {
    0xF2CE7F7F, 0x2DB8, 0x4CBF, {0xA2, 0x92, 0x45, 0x37, 0xD6, 0x4D, 0x92, 0x58}};

inline constexpr LONG kFetchRecord = static_cast<LONG>(0xC00000F0u);
inline constexpr LONG kScriptAnswer = static_cast<LONG>(0xC00000F1u);
inline constexpr unsigned kKeyLock = 0x100, kKeyUnlock = 0x101, kKeyRead = 0x102;
inline constexpr unsigned kKeyMetaSide = 0x103, kKeyMetaData = 0x104, kKeyMetaMode = 0x105;
inline constexpr ULONG kRasterBytes = 64;
// Meta block modes: written as laid out, not written, and three headers that do not fit a
// buffer of 0x200000 bytes (text too long, data too long, a data offset that wraps around).
inline constexpr HRESULT kMetaWrite = 0, kMetaNone = 1, kMetaTextTooLong = 2, kMetaDataTooLong = 3,
                         kMetaDataOffsetWraps = 4, kMetaEmbeddedNull = 5;

}  // namespace lmn45::halinproc::testing
