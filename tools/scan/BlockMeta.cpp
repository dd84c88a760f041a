/*
 * Reads the XML metadata that the driver returns with a block into a flat BlockMeta.
 * ParseBlockMeta checks that the text looks like block metadata, then copies each value out by its
 * path, with Number converting the numeric ones.
 */
#include "tools/scan/BlockMeta.h"

#include <cstdlib>

#include "tools/scan/XmlTree.h"

namespace lmn45::tools {
namespace {

// Text that is empty, not numeric or negative gives 0, so callers cannot tell it from a real 0.
// Digits count up to the first other character.
unsigned Number(xmlNode* root, const char* path) {
  const std::string text = xml::Text(xml::Descend(root, path));
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return value > 0 ? static_cast<unsigned>(value) : 0;
}

}  // namespace

bool ParseBlockMeta(const std::wstring& document, BlockMeta& meta, std::string& error) {
  xml::Doc doc = xml::Parse(document);
  xmlNode* root = doc != nullptr ? xmlDocGetRootElement(doc.get()) : nullptr;
  // Only Address and Format are required. On failure meta is left untouched.
  if (root == nullptr || xml::Child(root, "Address") == nullptr || xml::Child(root, "Format") == nullptr) {
    error = "the driver's block metadata is not a metadata document";
    return false;
  }
  // Clears values of an earlier block when the caller reuses meta.
  meta = BlockMeta();
  meta.side = xml::Text(xml::Descend(root, "Address/Side"));
  meta.scanMode = xml::Text(xml::Descend(root, "Address/ScanMode"));
  meta.page = Number(root, "Address/Page");
  meta.linesPerSide = Number(root, "Address/LinesPerSide");
  meta.compression = xml::Text(xml::Descend(root, "Format/Compression"));
  meta.pixels = xml::Text(xml::Descend(root, "Format/Pixels"));
  meta.pixelGender = xml::Text(xml::Descend(root, "Format/PixelGender"));
  meta.bitsPerPixel = Number(root, "Format/BitsPerPixel");
  meta.bytesPerLine = Number(root, "Format/BytesPerLine");
  meta.width = Number(root, "ImageDimensions/Width");
  meta.length = Number(root, "ImageDimensions/Length");
  meta.estimateLength = Number(root, "EstimateLength");
  meta.resolutionX = Number(root, "Resolutions/X");
  meta.resolutionY = Number(root, "Resolutions/Y");
  // The element's presence alone marks the page blank; its text is not read.
  meta.blank = xml::Child(root, "PageWasBlank") != nullptr;
  return true;
}

}  // namespace lmn45::tools
