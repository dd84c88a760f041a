// What the steps of one document source's conversion share: the store and the results being
// filled, the node path that relative paths are read below, and what earlier steps found.
#pragma once

#include <cstdint>
#include <string>

#include "common/utils/WinUtils.h"
#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/StoreText.h"
#include "platform/base/WideFormat.h"

// The index-th node (from 1) of what an XPath selects.
inline std::wstring NthOfSelection(const std::wstring& xpath, int index) {
  wchar_t number[16];
  FormatCLocale(number, 16, L"%d", index);
  return L"(" + xpath + L")[" + number + L"]";
}

struct CScannerSettings_AV::SourceConversion {
  MSXML6StoreSTL& store;
  AvisionWindowDesc& desc;
  BYTE* pbyGamma;
  WORD* pMatrix;
  DWORD& ulTruncLenHead;
  DWORD& ulTruncLenTail;

  // The node path of the document source, from step 5 on of the main image source and from
  // step 7 on of the set stream.
  std::wstring base;

  // Step 1: the source's type.
  bool isFlatbed = false, isADF = false;
  // Step 4: whether length detection is on and long pages are enabled.
  bool lengthDetection = true, longLength = false;
  // Step 5: two image sources are set.
  bool duplex = false;
  // Step 7: the stream's kind.
  bool colour = false, grey = false, lineArt = false;
  // Step 9: vertical overscan, and the work of the window's pixels and lines in thousandths.
  bool vertical = false;
  int64_t pixelWork = 0, lineWork = 0;
  // Step 13: per channel (red, green, blue) the tone curve's inputs, and the clipping levels.
  int brightness[3] = {};
  int contrast[3] = {};
  double gamma[3] = {};
  BYTE white = 255;
  BYTE black = 0;

  // The text at a path relative to base; false when absent.
  bool Text(const std::wstring& relative, std::wstring& out) { return ReadText(store, (base + relative).c_str(), out); }
  // The text of the current Value of the Enum at a relative path.
  bool Current(const std::wstring& relative, std::wstring& out) { return Text(relative + kCurrentValue, out); }
  bool Exists(const std::wstring& relative) {
    std::wstring ignored;
    return Text(relative, ignored);
  }
  // An integer at a relative path; false when absent.
  bool Integer(const std::wstring& relative, int64_t& out) {
    std::wstring value;
    if (!Text(relative, value)) return false;
    out = _wtoi(value.c_str());
    return true;
  }
  int64_t IntegerOr(const std::wstring& relative, int64_t fallback) {
    int64_t value = fallback;
    return Integer(relative, value) ? value : fallback;
  }

  static constexpr wchar_t kCurrentValue[] = L"/Enum/Value[@IsCurrent=\"true\"]";
};
