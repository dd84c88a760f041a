/*
 * Turns a raw record into text by walking a table of lines in order and appending each field's
 * piece, so the table alone decides field order, labels and line breaks.
 */
#include "lld/transport/protocol/FieldDump.h"

#include <cstring>

#include "common/utils/WinUtils.h"
#include "lld/transport/protocol/ByteList.h"

namespace lmn45::protocol {

std::wstring DumpFields(const void* record, std::initializer_list<FieldLine> lines) {
  const BYTE* bytes = static_cast<const BYTE*>(record);
  std::wstring dump, piece;
  for (const FieldLine& line : lines) {
    const BYTE* field = bytes + line.offset;
    switch (line.kind) {
      case FieldKind::Value: {
        // Zeroed first because a width of 1 or 2 fills just the low bytes on a little-endian host;
        // the width must not exceed 4.
        DWORD value = 0;
        std::memcpy(&value, field, line.width);
        dump += FormatAlloc(piece, line.format, value);
        break;
      }
      case FieldKind::Bytes:
        dump += line.format;
        dump += FormatByteList(field, DWORD(line.width));
        dump += line.suffix;
        break;
      case FieldKind::Text: {
        std::wstring text;
        for (size_t i = 0; i < line.width && field[i] != 0; ++i) text += wchar_t(field[i]);
        dump += FormatAlloc(piece, line.format, text.c_str());
        break;
      }
    }
  }
  return dump;
}

}  // namespace lmn45::protocol
