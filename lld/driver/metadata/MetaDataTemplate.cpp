/*
 * Turns the template's text into fixed pieces and value slots, using a single character as a
 * bookmark. Compile parses the text, picks a character that the text does not hold, lets
 * SlotFinder overwrite the content of each settable element with it, and then cuts the written
 * text at those characters. Slots are collected in document order, which the cutting loop relies
 * on. A step that fails returns the object before its parsed flag is set, so callers get an object
 * either way and must ask Parsed().
 */
#include "lld/driver/metadata/MetaDataTemplate.h"

#include <cwchar>

#include "common/xml/XmlStore.h"

namespace lmn45::lld::metadata {

namespace {

// The enumerators need not be spelled like the XML names: JpgMcu belongs to Format/JPG_MCU and
// ResolutionX to Resolutions/X.
struct ElementInfo {
  const wchar_t* path;
  const wchar_t* name;
};

// In the order of MetaElement.
constexpr ElementInfo kElements[kMetaElements] = {
    {L"Address/Page", L"Page"},
    {L"Address/Image", L"Image"},
    {L"Address/Side", L"Side"},
    {L"Address/ScanMode", L"ScanMode"},
    {L"Address/OverScan", L"OverScan"},
    {L"Address/Crop", L"Crop"},
    {L"Address/LineOffset", L"LineOffset"},
    {L"Address/NumberOfLines", L"NumberOfLines"},
    {L"Address/ByteOffset", L"ByteOffset"},
    {L"Address/NumberOfBytes", L"NumberOfBytes"},
    {L"Address/DocumentSource", L"DocumentSource"},
    {L"Address/ImageSource", L"ImageSource"},
    {L"Address/ImageSourceFrontSide", L"ImageSourceFrontSide"},
    {L"Address/ImageSourceBackSide", L"ImageSourceBackSide"},
    {L"Address/Stream", L"Stream"},
    {L"Address/StreamFrontSide", L"StreamFrontSide"},
    {L"Address/StreamBackSide", L"StreamBackSide"},
    {L"Address/LinesPerSide", L"LinesPerSide"},
    {L"Address/SideOrder", L"SideOrder"},
    {L"Address/ImageFromTheStream", L"ImageFromTheStream"},
    {L"Format/Pixels", L"Pixels"},
    {L"Format/Interleave", L"Interleave"},
    {L"Format/Alignment", L"Alignment"},
    {L"Format/Compression", L"Compression"},
    {L"Format/LineOrder", L"LineOrder"},
    {L"Format/PixelOrder", L"PixelOrder"},
    {L"Format/PixelGender", L"PixelGender"},
    {L"Format/BitOrder", L"BitOrder"},
    {L"Format/BytesPerLine", L"BytesPerLine"},
    {L"Format/BitsPerPixel", L"BitsPerPixel"},
    {L"Format/JPG_MCU", L"JPG_MCU"},
    {L"ImageDimensions/Top", L"Top"},
    {L"ImageDimensions/Left", L"Left"},
    {L"ImageDimensions/Width", L"Width"},
    {L"ImageDimensions/Length", L"Length"},
    {L"ImageDimensions/AddLines", L"AddLines"},
    {L"Resolutions/X", L"X"},
    {L"Resolutions/Y", L"Y"},
    {L"EstimateLength", L"EstimateLength"},
    {L"EstimateImageSize", L"EstimateImageSize"},
    {L"ImageSize", L"ImageSize"},
    {L"GammaApplied", L"GammaApplied"},
};

bool Lookup(const std::wstring& path, MetaElement& element) {
  for (size_t i = 0; i < kMetaElements; ++i) {
    if (path == kElements[i].path) {
      element = MetaElement(i);
      return true;
    }
  }
  return false;
}

// A character of the private-use area that the text does not hold: it marks the content of
// each slot in the written template.
wchar_t FreeMark(const std::wstring& text) {
  for (wchar_t mark = 0xE000; mark < 0xF8FF; ++mark) {
    if (text.find(mark) == std::wstring::npos) return mark;
  }
  return 0;
}

// Finds the settable elements below Result as a block's document does (children first where
// the element is not settable) and marks each one's content.
class SlotFinder {
 public:
  SlotFinder(MSXML6StoreSTL& store, wchar_t mark) : m_store(store), m_mark(1, mark) {}

  // Enters and leaves with the store at the same node: SeekParent undoes SeekFirstChild, so the
  // caller's SeekNextSibling goes on from there. Names that start with # belong to nodes such as
  // text and comments.
  void Walk(const std::wstring& prefix) {
    std::wstring name;
    if (!m_store.GetCurrentNodeName(name) || name.empty() || name[0] == L'#') return;
    const std::wstring path = prefix.empty() ? name : prefix + L"/" + name;
    MetaElement element;
    if (Lookup(path, element)) {
      MetaDataTemplate::Slot slot{element, {}, {}, L"</" + name + L">", {}};
      // Must be read before SetText puts the mark in place of the content.
      m_store.GetContextXML(slot.original);
      m_store.SetText(m_mark.c_str());
      slots.push_back(std::move(slot));
      return;
    }
    if (!m_store.SeekFirstChild()) return;
    do {
      Walk(path);
    } while (m_store.SeekNextSibling());
    m_store.SeekParent();
  }

  std::vector<MetaDataTemplate::Slot> slots;

 private:
  MSXML6StoreSTL& m_store;
  std::wstring m_mark;
};

}  // namespace

const wchar_t* MetaElementPath(MetaElement element) { return kElements[size_t(element)].path; }
const wchar_t* MetaElementName(MetaElement element) { return kElements[size_t(element)].name; }

std::shared_ptr<const MetaDataTemplate> MetaDataTemplate::Compile(const wchar_t* text) {
  auto compiled = std::make_shared<MetaDataTemplate>();
  for (int& first : compiled->m_firstSlot) first = -1;
  MSXML6StoreSTL store;
  std::wstring plain;
  if (text == nullptr || !store.ParseXML(text) || !store.SeekRootNode() || !store.GetXML(plain)) return compiled;
  const wchar_t mark = FreeMark(plain);
  if (mark == 0) return compiled;

  SlotFinder finder(store, mark);
  // Without a Result root, or with an empty one, there are no slots; the whole text becomes one
  // fixed piece and the template can still count as parsed.
  if (store.SetContext(L"/Result") && store.SeekFirstChild()) {
    do {
      finder.Walk(L"");
    } while (store.SeekNextSibling());
  }
  std::wstring marked;
  if (!store.GetXML(marked)) return compiled;

  // Cut the written template at each slot: its start tag, the mark, its end tag.
  std::vector<Slot>& slots = finder.slots;
  size_t end = 0;
  for (Slot& slot : slots) {
    const size_t at = marked.find(mark, end);
    // A written attribute value holds an opening angle bracket only in escaped form, so the
    // nearest one before the mark begins the slot's own start tag.
    const size_t open = at == std::wstring::npos ? at : marked.rfind(L'<', at);
    if (open == std::wstring::npos || open < end || marked.compare(at + 1, slot.close.size(), slot.close) != 0) {
      return compiled;
    }
    // If the text begins with the Result tag (8 characters), the Page tag (6), the mark and the
    // closing Page tag (7), then open is 8 and at is 14; the fixed piece is 8 long and end becomes
    // 14 + 1 + 7 = 22.
    slot.open = marked.substr(open, at - open);
    slot.empty = slot.open.substr(0, slot.open.size() - 1) + L"/>";
    compiled->m_fixed.push_back(marked.substr(end, open - end));
    end = at + 1 + slot.close.size();
  }
  if (marked.find(mark, end) != std::wstring::npos) return compiled;
  // Makes one more piece than there are slots, so Fixed(Slots().size()) is valid.
  compiled->m_fixed.push_back(marked.substr(end));
  for (size_t i = 0; i < slots.size(); ++i) {
    int& first = compiled->m_firstSlot[size_t(slots[i].element)];
    if (first < 0) first = int(i);
  }
  // PageWasBlank is the last child of Result, after every slot.
  std::wstring withBlank;
  // The new tail may replace the last piece only if everything up to the end of the last slot is
  // written as before; otherwise CanAddBlank() stays false.
  if (store.SetContext(L"/Result") && store.CreateNode(L"PageWasBlank") && store.GetXML(withBlank) &&
      withBlank.compare(0, end, marked, 0, end) == 0) {
    compiled->m_lastWithBlank = withBlank.substr(end);
    compiled->m_canAddBlank = true;
  }
  for (const std::wstring& fixed : compiled->m_fixed) compiled->m_fixedLength += fixed.size();
  // Empties finder.slots, so the loops that read slots have to come before.
  compiled->m_slots = std::move(slots);
  compiled->m_parsed = true;
  return compiled;
}

}  // namespace lmn45::lld::metadata
