// The block document's template (XML resource 120) parsed once and turned into value slots:
// the template's text as the store writes it, cut at every element that a block's document
// may set, so that a block's document is the fixed pieces and the values put together, with
// no parse, no tree and no look-up per block. It is made once per module and shared by every
// thread; it never changes after it is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace lmn45::lld::metadata {

// The elements that a block's document sets, by their path below Result.
enum class MetaElement : BYTE {
  Page, Image, Side, ScanMode, OverScan, Crop, LineOffset, NumberOfLines, ByteOffset, NumberOfBytes,
  DocumentSource, ImageSource, ImageSourceFrontSide, ImageSourceBackSide, Stream, StreamFrontSide,
  StreamBackSide, LinesPerSide, SideOrder, ImageFromTheStream,
  Pixels, Interleave, Alignment, Compression, LineOrder, PixelOrder, PixelGender, BitOrder, BytesPerLine,
  BitsPerPixel, JpgMcu,
  Top, Left, Width, Length, AddLines,
  ResolutionX, ResolutionY,
  EstimateLength, EstimateImageSize, ImageSize, GammaApplied,
};
constexpr size_t kMetaElements = size_t(MetaElement::GammaApplied) + 1;

// "Address/Side" and the like.
const wchar_t* MetaElementPath(MetaElement element);
// The last step of the path: "Side".
const wchar_t* MetaElementName(MetaElement element);

class MetaDataTemplate {
 public:
  // One place of a settable element in the template, in document order.
  struct Slot {
    MetaElement element;
    std::wstring original;  // the element as the template has it
    std::wstring open;      // its start tag
    std::wstring close;     // its end tag
    std::wstring empty;     // the element without content
  };

  // The template of a text. A text that does not parse gives a template that is not Parsed().
  static std::shared_ptr<const MetaDataTemplate> Compile(const wchar_t* text);

  bool Parsed() const { return m_parsed; }
  // The element stands in the template (below /Result), at least once.
  bool Present(MetaElement element) const { return m_firstSlot[size_t(element)] >= 0; }
  // The first place of the element, which the path /Result/<path> selects; -1 when none.
  int FirstSlot(MetaElement element) const { return m_firstSlot[size_t(element)]; }
  bool CanAddBlank() const { return m_canAddBlank; }

  const std::vector<Slot>& Slots() const { return m_slots; }
  // The text before slot i, and after the last slot (i == Slots().size()).
  const std::wstring& Fixed(size_t i) const { return m_fixed[i]; }
  // The text after the last slot with the empty PageWasBlank element added to Result.
  const std::wstring& LastWithBlank() const { return m_lastWithBlank; }
  // Characters of the document made of the fixed texts alone.
  size_t FixedLength() const { return m_fixedLength; }

 private:
  bool m_parsed = false;
  bool m_canAddBlank = false;
  std::vector<Slot> m_slots;
  std::vector<std::wstring> m_fixed;
  std::wstring m_lastWithBlank;
  size_t m_fixedLength = 0;
  int m_firstSlot[kMetaElements];
};

}  // namespace lmn45::lld::metadata
