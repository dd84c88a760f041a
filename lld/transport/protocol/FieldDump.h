// Field-by-field dumps of the records: one line per field, made from a table of lines.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include "platform/base/WinTypes.h"

namespace lmn45::protocol {

enum class FieldKind {
  Value,  // `format` takes the host-order number of `width` bytes (1, 2 or 4)
  Bytes,  // `format` is a prefix; the byte list of `width` bytes and `suffix` follow
  Text,   // `format` takes the characters of the field (at most `width`, up to a zero)
};

struct FieldLine {
  const wchar_t* format;
  size_t offset;
  size_t width;
  FieldKind kind = FieldKind::Value;
  const wchar_t* suffix = L"";
};

std::wstring DumpFields(const void* record, std::initializer_list<FieldLine> lines);

}  // namespace lmn45::protocol
