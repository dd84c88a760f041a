/*
 * Converts between wide strings and UTF-8 or UTF-16, mostly through two shared templates.
 * EncodeUtf16 pushes code units into a callback; DecodeUtf16 pulls units by index and pushes
 * characters, so one pass can fill a container, write through a raw pointer or merely count. This
 * keeps sizes and writers in step: a caller sizes its buffer with Utf16Bytes or Utf16LECharacters,
 * then passes the same input to WriteUtf16LE or ReadUtf16LE. UTF-8 has a separate loop for each
 * direction. Nothing is remembered between calls.
 */
#include "platform/base/Utf.h"

namespace lmn45::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A negative wchar_t cast to char32_t becomes a huge value, so the upper limit catches it too.
char32_t Valid(char32_t c) { return (IsSurrogate(c) || c > 0x10FFFF) ? kReplacement : c; }

template <class Emit>
void EncodeUtf16(std::wstring_view text, Emit emit) {
  for (wchar_t w : text) {
    char32_t c = Valid(static_cast<char32_t>(w));
    if (c >= 0x10000) {
      // The remaining 20 bits are split in two halves of ten. U+1F600 leaves 0xF600, which gives
      // 0xD83D and 0xDE00.
      c -= 0x10000;
      emit(static_cast<char16_t>(0xD800 + (c >> 10)));
      emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(c));
    }
  }
}

template <class Unit, class Emit>
void DecodeUtf16(size_t count, Unit unit, Emit emit) {
  for (size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    // A high surrogate as the very last unit has no partner to read, so it skips this branch and
    // is replaced below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        emit(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
        ++i;
        continue;
      }
    }
    // Only the lone surrogate is consumed here. In 0xD83D 0x0041 the first unit becomes U+FFFD and
    // the next round still yields the letter A.
    emit(static_cast<wchar_t>(IsSurrogate(c) ? kReplacement : c));
  }
}

template <class Unit>
std::wstring DecodeUtf16(size_t count, Unit unit) {
  std::wstring out;
  // An upper bound, since a pair of units makes one character; the string does not reallocate
  // while decoding.
  out.reserve(count);
  DecodeUtf16(count, unit, [&](wchar_t c) { out.push_back(c); });
  return out;
}

// The units of size bytes of UTF-16LE at data (an odd last byte dropped).
auto Utf16LEUnits(const void* data, size_t size, size_t* count) {
  const auto* b = static_cast<const uint8_t*>(data);
  *count = data ? size / 2 : 0;
  // The lambda keeps only the pointer, so the bytes must outlive it. Building each unit from
  // single bytes works at odd addresses and on any host byte order. With null data the count is
  // zero and the lambda is not called.
  return [b](size_t i) { return static_cast<char32_t>(b[2 * i] | (b[2 * i + 1] << 8)); };
}

}  // namespace

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  // Exact unless the text has characters above U+FFFF, which take two units and may make the
  // string grow.
  out.reserve(text.size());
  EncodeUtf16(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  return DecodeUtf16(text.size(), [&](size_t i) { return static_cast<char32_t>(text[i]); });
}

std::vector<uint8_t> ToUtf16LE(std::wstring_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  EncodeUtf16(text, [&](char16_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  });
  return out;
}

size_t Utf16Bytes(std::wstring_view text) {
  size_t units = 0;
  EncodeUtf16(text, [&](char16_t) { ++units; });
  return units * 2;
}

uint8_t* WriteUtf16LE(std::wstring_view text, uint8_t* out) {
  EncodeUtf16(text, [&](char16_t u) {
    *out++ = static_cast<uint8_t>(u & 0xFF);
    *out++ = static_cast<uint8_t>(u >> 8);
  });
  // One past the last byte written, so a caller can go on from there.
  return out;
}

std::vector<uint8_t> ToUtf16BE(std::wstring_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  EncodeUtf16(text, [&](char16_t u) {
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u & 0xFF));
  });
  return out;
}

std::wstring FromUtf16LE(const void* data, size_t size) {
  size_t count = 0;
  const auto unit = Utf16LEUnits(data, size, &count);
  return DecodeUtf16(count, unit);
}

size_t Utf16LECharacters(const void* data, size_t size) {
  size_t count = 0, characters = 0;
  const auto unit = Utf16LEUnits(data, size, &count);
  DecodeUtf16(count, unit, [&](wchar_t) { ++characters; });
  return characters;
}

wchar_t* ReadUtf16LE(const void* data, size_t size, wchar_t* out) {
  size_t count = 0;
  const auto unit = Utf16LEUnits(data, size, &count);
  DecodeUtf16(count, unit, [&](wchar_t c) { *out++ = c; });
  return out;
}

std::wstring FromUtf16BE(const void* data, size_t size) {
  const auto* b = static_cast<const uint8_t*>(data);
  return DecodeUtf16(data ? size / 2 : 0, [&](size_t i) { return static_cast<char32_t>((b[2 * i] << 8) | b[2 * i + 1]); });
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    char32_t c = Valid(static_cast<char32_t>(w));
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    }
    int extra = 0;
    char32_t c = 0;
    // The smallest value that needs this many bytes. It exposes overlong forms: C0 80 decodes to
    // 0, below 0x80, and is replaced instead of producing a hidden zero character.
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
      extra = 1;
      c = b0 & 0x1F;
      minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      extra = 2;
      c = b0 & 0x0F;
      minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      extra = 3;
      c = b0 & 0x07;
      minimum = 0x10000;
    } else {
      // A stray continuation byte or a lead byte from 0xF8 up costs one replacement and one byte.
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    int taken = 0;
    // Stops at the end of the text or at the first byte that is not a continuation, so a broken
    // sequence does not swallow what follows it.
    while (taken < extra && i + 1 + taken < n && (static_cast<uint8_t>(text[i + 1 + taken]) & 0xC0) == 0x80) {
      c = (c << 6) | (static_cast<uint8_t>(text[i + 1 + taken]) & 0x3F);
      ++taken;
    }
    if (taken < extra || c < minimum) {
      out.push_back(static_cast<wchar_t>(kReplacement));
      // Skips the lead and the continuation bytes already read, giving one U+FFFD for the lot. For
      // E2 82 41 that is two bytes, and 41 is then decoded as the letter A.
      i += 1 + taken;
      continue;
    }
    // A well-formed sequence can still encode a surrogate (ED A0 80) or a value above U+10FFFF (F4
    // 90 80 80); each becomes a single U+FFFD.
    out.push_back(static_cast<wchar_t>(Valid(c)));
    i += 1 + extra;
  }
  return out;
}

}  // namespace lmn45::platform
