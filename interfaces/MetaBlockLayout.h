// The Meta block: what the HAL service's Read writes at the start of the client's metadata
// buffer and the in-process HAL hands on. A header of five 64-bit little-endian fields, then
// the read's Operation document as UTF-16LE text with its terminating null, then the page's
// background data as the driver returned it.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr ULONGLONG kMetaHeaderSize = 40;

// The header's fields, in their order, 8 bytes each.
enum MetaHeaderField : int {
  kMetaFieldHeaderSize = 0,  // 40: where the text starts
  kMetaFieldXmlSize = 1,     // bytes of the text with its terminating null
  kMetaFieldDataOffset = 2,  // header size + XML size
  kMetaFieldDataSize = 3,    // bytes of the background data, 0 when none
  kMetaFieldSideCode = 4,
};

// Side codes of the header: whose background the data is.
inline constexpr ULONGLONG kMetaSideSimplexFront = 0;
inline constexpr ULONGLONG kMetaSideSimplexBack = 1;
// Duplex (or no Address): the front side's half, then the back side's.
inline constexpr ULONGLONG kMetaSideOther = 2;

inline ULONGLONG GetMetaField(const BYTE* header, MetaHeaderField field) {
  ULONGLONG value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | header[field * 8 + i];
  return value;
}

inline void PutMetaField(BYTE* header, MetaHeaderField field, ULONGLONG value) {
  for (int i = 0; i < 8; ++i) header[field * 8 + i] = static_cast<BYTE>(value >> (8 * i));
}
