// Conversions between the internal wide strings (UTF-32 in wchar_t) and the byte encodings
// that wires, files and the registry fix. Invalid input never fails: an unpaired surrogate,
// a malformed sequence or a value outside Unicode becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmn45::platform {

std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// UTF-16 as bytes, little- or big-endian, without terminator or byte-order mark.
std::vector<uint8_t> ToUtf16LE(std::wstring_view text);
std::vector<uint8_t> ToUtf16BE(std::wstring_view text);
// The bytes ToUtf16LE gives for text, and the same bytes written to out (which holds that
// many): for writers that place the text straight into its destination.
size_t Utf16Bytes(std::wstring_view text);
uint8_t* WriteUtf16LE(std::wstring_view text, uint8_t* out);
// Decode size bytes of UTF-16 (an odd last byte is dropped). Decoding stops at nothing:
// embedded zeros are kept; callers strip terminators themselves.
std::wstring FromUtf16LE(const void* data, size_t size);
// The characters FromUtf16LE gives for the bytes, and the same characters written to out (which
// holds that many): for readers that place the text straight into its destination.
size_t Utf16LECharacters(const void* data, size_t size);
wchar_t* ReadUtf16LE(const void* data, size_t size, wchar_t* out);
std::wstring FromUtf16BE(const void* data, size_t size);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace lmn45::platform
