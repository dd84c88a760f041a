/*
 * Turns the driver's current settings into the document to send by editing the parsed tree in
 * place. BuildScanSettings takes the first set document source, finds the same source by ID in the
 * supported settings, and copies that source's image list into the current tree. It then prunes
 * the copy to the wanted sides and one stream each, and EditStream writes the colour, JPEG and
 * resolution choices there. The copy stays outside the tree until the last step, so a failure
 * part-way gives no settings text.
 */
#include "tools/scan/SettingsEdit.h"

#include <libxml/tree.h>

#include "tools/scan/XmlTree.h"

namespace lmn45::tools {
namespace {

// The Type that a stream item carries for a mode. LineArt leaves the switch and shares the final
// return, so a value outside the enum gives "Mono" too.
const char* StreamType(ColourMode mode) {
  switch (mode) {
    case ColourMode::Colour:
      return "Color";
    case ColourMode::Grey:
      return "Gray";
    case ColourMode::LineArt:
      break;
  }
  return "Mono";
}

// A missing list gives an empty result, since Children accepts null; callers therefore test only
// for empty.
std::vector<xmlNode*> SetItems(xmlNode* list) {
  std::vector<xmlNode*> set;
  for (xmlNode* item : xml::Children(list, "Item")) {
    if (xml::Attribute(item, "IsSet") == "true") set.push_back(item);
  }
  return set;
}

// The colour, JPEG and resolution choices written into the stream item that will be set.
bool EditStream(xmlNode* stream, const ScanOptions& options, std::string& error) {
  xml::SetAttribute(stream, "IsSet", "true");
  xmlNode* format = xml::Child(stream, "Format");
  // Descend passes null along, so a stream without a Format ends here as a null transfer as well.
  xmlNode* transfer = xml::Descend(format, "JPEGTransfer/Enum");
  // JPEG transfer is needed only when a quality was asked for; without one, a stream that lacks it
  // is left as it stands.
  if (options.jpegQuality && transfer == nullptr) {
    error = "the stream " + xml::Attribute(stream, "ID") + " has no JPEG transfer";
    return false;
  }
  // Both ways are written, because the copied item may hold the other choice. A quality of 80
  // gives "On", "JPG" and a ratio of "80"; no quality gives "Off" and "None" and leaves the ratio
  // alone.
  if (transfer != nullptr) xml::SetEnumCurrent(transfer, options.jpegQuality ? "On" : "Off");
  if (xmlNode* compressions = xml::Descend(format, "Compressions/Enum"); compressions != nullptr && transfer != nullptr)
    xml::SetEnumCurrent(compressions, options.jpegQuality ? "JPG" : "None");
  if (options.jpegQuality) {
    xmlNode* ratio = xml::Descend(format, "CompressionRatio/Range/Value");
    if (ratio == nullptr) {
      error = "the stream " + xml::Attribute(stream, "ID") + " has no CompressionRatio";
      return false;
    }
    xml::SetText(ratio, std::to_string(*options.jpegQuality));
  }
  if (options.resolution) {
    xmlNode* resolutions = xml::Descend(stream, "Resolutions/Enum");
    if (resolutions == nullptr) {
      error = "the stream " + xml::Attribute(stream, "ID") + " has no Resolutions";
      return false;
    }
    xml::SetEnumCurrent(resolutions, std::to_string(*options.resolution));
  }
  return true;
}

}  // namespace

bool BuildScanSettings(const std::wstring& current, const std::wstring& supported, const ScanOptions& options,
                       std::wstring& settings, std::string& error) {
  xml::Doc cur = xml::Parse(current);
  xml::Doc sup = xml::Parse(supported);
  if (cur == nullptr || sup == nullptr) {
    error = cur == nullptr ? "the current settings do not parse" : "the supported settings do not parse";
    return false;
  }
  xmlNode* curSources = xml::Descend(xmlDocGetRootElement(cur.get()), "DocumentSources/List");
  // These pointers lead into the tree of cur and hold only while their nodes stay in it.
  const std::vector<xmlNode*> setSources = SetItems(curSources);
  if (setSources.empty()) {
    error = "the current settings have no document source set";
    return false;
  }
  xmlNode* source = setSources.front();
  const std::string sourceId = xml::Attribute(source, "ID");
  xmlNode* supSource =
      xml::ListItem(xml::Descend(xmlDocGetRootElement(sup.get()), "DocumentSources/List"), "ID", sourceId);
  // A source ID unknown to the supported settings needs no check of its own: ListItem and Descend
  // then hand on null, and the test below reports it.
  xmlNode* supImages = xml::Descend(supSource, "ImageSources/List");
  xmlNode* curImages = xml::Descend(source, "ImageSources/List");
  if (supImages == nullptr || curImages == nullptr) {
    error = "the document source " + sourceId + " has no image sources";
    return false;
  }

  // Pages: one page is the single-page mode; more pages are counted by the caller.
  if (xmlNode* modes = xml::Descend(source, "OperatingModes/Enum"))
    xml::SetEnumCurrent(modes, options.pages == 1 ? "Single" : "Continuous");

  // The sides and the colour mode: from the command line, else as they are set now.
  const std::vector<xmlNode*> setImages = SetItems(curImages);
  if (setImages.empty()) {
    error = "the current settings have no image source set";
    return false;
  }
  // More than one image source set now counts as duplex, unless the command line says otherwise.
  bool duplex = setImages.size() > 1;
  if (options.duplex) duplex = *options.duplex;
  std::string streamType;
  if (options.mode) {
    streamType = StreamType(*options.mode);
  } else {
    const std::vector<xmlNode*> streams = SetItems(xml::Descend(setImages.front(), "Streams/List"));
    streamType = streams.empty() ? std::string() : xml::Attribute(streams.front(), "Type");
  }
  if (streamType.empty()) {
    error = "the current settings have no stream set";
    return false;
  }

  // The image sources as the supported settings hold them, the wanted ones set, the others left
  // out (the driver then clears them).
  xmlNode* images = xmlDocCopyNode(supImages, cur.get(), 1);
  // Children returns a separate vector, so unlinking and freeing an item does not disturb the
  // loop.
  for (xmlNode* image : xml::Children(images, "Item")) {
    const std::string type = xml::Attribute(image, "Type");
    const bool wanted = type == "Front" || (duplex && type == "Back");
    if (!wanted) {
      xmlUnlinkNode(image);
      xmlFreeNode(image);
      continue;
    }
    xml::SetAttribute(image, "IsSet", "true");
    xmlNode* streams = xml::Descend(image, "Streams/List");
    xmlNode* chosen = xml::ListItem(streams, "Type", streamType);
    if (chosen == nullptr) {
      error = "the image source " + xml::Attribute(image, "ID") + " has no " + streamType + " stream";
      xmlFreeNode(images);
      return false;
    }
    for (xmlNode* stream : xml::Children(streams, "Item")) {
      if (stream != chosen) {
        xmlUnlinkNode(stream);
        xmlFreeNode(stream);
      }
    }
    if (!EditStream(chosen, options, error)) {
      xmlFreeNode(images);
      return false;
    }
  }
  // Empty when the supported list offers no Front item and, with duplex, no Back one either.
  if (xml::Children(images, "Item").empty()) {
    error = "the document source " + sourceId + " has no front image source";
    xmlFreeNode(images);
    return false;
  }
  // The tree owns the copy from here on, and the replaced list falls to this function to free. The
  // pointers in setImages are dead after that.
  xmlNode* old = xmlReplaceNode(curImages, images);
  xmlFreeNode(old);
  settings = xml::ToText(xmlDocGetRootElement(cur.get()));
  return true;
}

}  // namespace lmn45::tools
