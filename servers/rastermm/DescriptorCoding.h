// The properties of a raster block descriptor, their values before anything is put, and the
// numeric coding of the enumerated ones, made from the texts of the driver's block metadata.
// The HAL service codes the texts with it when it describes a block; the in-process HAL and
// hosts decode the values with it. The coding is kept here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace lmn45::rastermm {

// In slot order of IRasterBlockDescriptor.
enum class DescriptorProperty : uint32_t {
  Compression,
  Pixels,
  Interleave,
  Alignment,
  LineOrder,
  PixelOrder,
  PixelGender,
  BitOrder,
  BytesPerLine,
  Page,
  Image,
  Side,
  LineOffset,
  NumberOfLines,
  Left,
  Top,
  Width,
  Length,
  XResolution,
  YResolution,
  ErrorCode,
  BoundaryCode,
  BitsPerPixel,
  LinesPerSide,
  SideOrder,
};
inline constexpr size_t kDescriptorPropertyCount = static_cast<size_t>(DescriptorProperty::SideOrder) + 1;

// The value of a text outside an enumeration, and of a property nobody has put yet where no
// other default is listed below.
inline constexpr LONG kUnknownCode = -1;  // 0xFFFFFFFF

// A fresh descriptor's values, by property (a boundary code of 0xFFFFFFFF: none yet).
inline constexpr LONG kDescriptorDefaults[kDescriptorPropertyCount] = {
    kUnknownCode,  // Compression
    kUnknownCode,  // Pixels
    kUnknownCode,  // Interleave
    -1,            // Alignment
    kUnknownCode,  // LineOrder
    kUnknownCode,  // PixelOrder
    kUnknownCode,  // PixelGender
    kUnknownCode,  // BitOrder
    -1,            // BytesPerLine
    -1,            // Page
    -1,            // Image
    kUnknownCode,  // Side
    -1,            // LineOffset
    -1,            // NumberOfLines
    0,             // Left
    0,             // Top
    0,             // Width
    0,             // Length
    0,             // XResolution
    0,             // YResolution
    0,             // ErrorCode
    kUnknownCode,  // BoundaryCode
    -1,            // BitsPerPixel
    0,             // LinesPerSide
    0,             // SideOrder
};

// The codes.
inline constexpr LONG kCompressionNone = 0, kCompressionJpg = 1, kCompressionGroup4 = 2;
inline constexpr LONG kPixelsRgb = 0, kPixelsBgr = 1, kPixelsSingleChannel = 2;
inline constexpr LONG kInterleavePixel = 0, kInterleaveLine = 1, kInterleaveOther = 2;
inline constexpr LONG kLineOrderTopDown = 0, kLineOrderBottomUp = 1;
inline constexpr LONG kPixelOrderLeftRight = 0, kPixelOrderRightLeft = 1;
inline constexpr LONG kPixelGenderBlackIsZero = 0, kPixelGenderWhiteIsZero = 1;
inline constexpr LONG kBitOrderMsbFirst = 0, kBitOrderLsbFirst = 1;
inline constexpr LONG kSideFront = 0, kSideBack = 1, kSideBoth = 2;

struct CodedText {
  const wchar_t* text;
  LONG code;
};

// One enumerated property: the metadata element its text comes from, the texts with their
// codes (compared exactly, case-sensitive) and the code of any other text.
struct CodedProperty {
  DescriptorProperty property;
  const wchar_t* metadataPath;
  const CodedText* texts;
  size_t textCount;
  LONG otherCode;
};

namespace detail {
inline constexpr CodedText kCompressionTexts[] = {
    {L"None", kCompressionNone}, {L"JPG", kCompressionJpg}, {L"Group4", kCompressionGroup4}};
inline constexpr CodedText kPixelsTexts[] = {
    {L"RGB", kPixelsRgb}, {L"BGR", kPixelsBgr}, {L"SingleChannel", kPixelsSingleChannel}};
inline constexpr CodedText kInterleaveTexts[] = {{L"Pixel", kInterleavePixel}, {L"Line", kInterleaveLine}};
inline constexpr CodedText kLineOrderTexts[] = {{L"TopDown", kLineOrderTopDown}, {L"BottomUp", kLineOrderBottomUp}};
inline constexpr CodedText kPixelOrderTexts[] = {{L"LeftRight", kPixelOrderLeftRight},
                                                 {L"RightLeft", kPixelOrderRightLeft}};
inline constexpr CodedText kPixelGenderTexts[] = {{L"BlackIsZero", kPixelGenderBlackIsZero},
                                                  {L"WhiteIsZero", kPixelGenderWhiteIsZero}};
inline constexpr CodedText kBitOrderTexts[] = {{L"MSBFirst", kBitOrderMsbFirst}, {L"LSBFirst", kBitOrderLsbFirst}};
inline constexpr CodedText kSideTexts[] = {{L"Front", kSideFront}, {L"Back", kSideBack}, {L"Both", kSideBoth}};
}  // namespace detail

// The enumerated properties, in the order a block's metadata is read.
inline constexpr CodedProperty kCodedProperties[] = {
    {DescriptorProperty::Compression, L"/Result/Format/Compression", detail::kCompressionTexts,
     std::size(detail::kCompressionTexts), kUnknownCode},
    {DescriptorProperty::Pixels, L"/Result/Format/Pixels", detail::kPixelsTexts, std::size(detail::kPixelsTexts),
     kUnknownCode},
    {DescriptorProperty::Interleave, L"/Result/Format/Interleave", detail::kInterleaveTexts,
     std::size(detail::kInterleaveTexts), kInterleaveOther},
    {DescriptorProperty::LineOrder, L"/Result/Format/LineOrder", detail::kLineOrderTexts,
     std::size(detail::kLineOrderTexts), kUnknownCode},
    {DescriptorProperty::PixelOrder, L"/Result/Format/PixelOrder", detail::kPixelOrderTexts,
     std::size(detail::kPixelOrderTexts), kUnknownCode},
    {DescriptorProperty::PixelGender, L"/Result/Format/PixelGender", detail::kPixelGenderTexts,
     std::size(detail::kPixelGenderTexts), kUnknownCode},
    {DescriptorProperty::BitOrder, L"/Result/Format/BitOrder", detail::kBitOrderTexts,
     std::size(detail::kBitOrderTexts), kUnknownCode},
    {DescriptorProperty::Side, L"/Result/Address/Side", detail::kSideTexts, std::size(detail::kSideTexts),
     kUnknownCode},
};

// The code of a metadata text of the property.
inline LONG CodeOfText(const CodedProperty& coded, std::wstring_view text) {
  for (size_t i = 0; i < coded.textCount; ++i)
    if (text == coded.texts[i].text) return coded.texts[i].code;
  return coded.otherCode;
}

// The text of a code (null for a code the property does not list).
inline const wchar_t* TextOfCode(const CodedProperty& coded, LONG code) {
  for (size_t i = 0; i < coded.textCount; ++i)
    if (coded.texts[i].code == code) return coded.texts[i].text;
  return nullptr;
}

}  // namespace lmn45::rastermm
