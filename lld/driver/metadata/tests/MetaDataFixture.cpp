/*
 * Builds the inputs of the metadata tests in memory and reads the results back. LoadTemplate and
 * CurrentSettings give the two texts that a JobInput is made from; Job() then hands out a job that
 * points into that JobInput, which therefore has to outlive it. ResultDocument keeps its own copy
 * of a finished text and parses it anew for each XPath question. Tests alter the settings text by
 * exact substring, so a change to its literals can leave such a test with unaltered input.
 */
#include "lld/driver/metadata/tests/MetaDataFixture.h"

#include <cstring>

#include "common/xml/XmlStore.h"
#include "lld/settings/CurrentStamp.h"
#include "platform/base/Utf.h"
#include "platform/resource/Resource.h"

namespace lmn45::lld::metadata::testing {

std::wstring LoadTemplate() {
  HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_XML_METADATA), L"XML");
  if (info == nullptr) return {};
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, info)));
  const DWORD size = SizeofResource(nullptr, info);
  // The FF FE mark is required and then cut off; the size test comes first because it guards both
  // byte reads.
  if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xFE) return {};
  return lmn45::platform::FromUtf16LE(data + 2, size - 2);
}

std::wstring CurrentSettings(const std::wstring& streamType, bool gammaOn, int bitDepth) {
  // A negative bitDepth takes the type's own depth (Color 24, Gray 8, otherwise 1); 0 leaves the
  // attribute out below.
  const int depth = bitDepth >= 0 ? bitDepth : (streamType == L"Color" ? 24 : (streamType == L"Gray" ? 8 : 1));
  const std::wstring pixels = streamType == L"Color" ? L"RGB" : L"SingleChannel";
  auto stream = [&](const std::wstring& id) {
    std::wstring depthAttribute = bitDepth == 0 ? L"" : L" BitDepth=\"" + std::to_wstring(depth) + L"\"";
    return L"<Streams><List><Item Name=\"Stream\" Type=\"" + streamType + L"\" ID=\"" + streamType + id +
           L"\"" + depthAttribute + L" IsSet=\"true\"><Format>"
           L"<Pixels><Enum><Value IsCurrent=\"true\">" + pixels + L"</Value></Enum></Pixels>"
           L"<Interleaves><Enum><Value IsCurrent=\"true\">Plane</Value></Enum></Interleaves>"
           L"<Alignments><Range><Value Minimum=\"1\" Maximum=\"1\" Step=\"1\" Default=\"1\">1</Value></Range></Alignments>"
           L"<LineOrders><Enum><Value IsCurrent=\"true\">TopDown</Value></Enum></LineOrders>"
           L"<PixelOrders><Enum><Value IsCurrent=\"true\">LeftRight</Value></Enum></PixelOrders>"
           L"<PixelGenders><Enum><Value IsCurrent=\"true\">WhiteIsZero</Value></Enum></PixelGenders>"
           L"<BitOrders><Enum><Value IsCurrent=\"true\">MSBFirst</Value></Enum></BitOrders>"
           L"</Format><Frame><Top>500</Top><Left>1000</Left><Width>8500</Width><Length>11000</Length></Frame>" +
           std::wstring(gammaOn ? L"<UseVRSGammaTable><Enum><Value IsCurrent=\"true\">On</Value></Enum></UseVRSGammaTable>"
                                : L"") +
           L"</Item></List></Streams>";
  };
  return L"<Scanner><DocumentSources><List>"
         L"<Item Name=\"DocumentSource\" ID=\"ADF\" Type=\"ADF\" IsSet=\"true\"><ImageSources><List>"
         L"<Item Name=\"ImageSource\" Type=\"Front\" ID=\"Front1\" IsSet=\"true\">" + stream(L"1") + L"</Item>"
         L"<Item Name=\"ImageSource\" Type=\"Back\" ID=\"Back1\" IsSet=\"true\">" + stream(L"2") + L"</Item>"
         L"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

AvisionWindowDesc Window(WORD resolution, BYTE imageComp, DWORD lines, bool duplex, BYTE compressType) {
  AvisionWindowDesc desc;
  // Fields not set below are 0, such as ADF and IPCropMode, which tests set on their copy.
  std::memset(&desc, 0, sizeof(desc));
  desc.XRes = desc.YRes = resolution;
  desc.ImageComp = imageComp;
  // 0x12345 lines are stored as 0x2345 here and 0x01 in the high byte; bits above the 24th are
  // dropped.
  desc.LineNum = WORD(lines & 0xFFFF);
  desc.HiByteLineNum = BYTE(lines >> 16);
  desc.SetCapEx1 = duplex ? 0x10 : 0x00;
  desc.CompressType = compressType;
  desc.CompressArg = imageComp > 2 ? 1 : 4;
  return desc;
}

JobInput::JobInput(const std::wstring& templateXml, std::wstring current)
    : m_template(MetaDataTemplate::Compile(templateXml.c_str())),
      m_current(std::move(current)),
      m_stamp(NewCurrentStamp()) {}

MetaDataJob JobInput::Job() const {
  MetaDataJob job;
  job.metaTemplate = m_template.get();
  job.currentSettings = m_current.c_str();
  job.currentStamp = m_stamp;
  // Both page values start at 1; a test may overwrite them.
  job.pageCounter = 1;
  job.pageInJob = 1;
  return job;
}

ResultDocument::ResultDocument(BSTR text) {
  // A null text leaves Ok() false and the kept text empty.
  if (text == nullptr) return;
  m_xml = text;
  MSXML6StoreSTL store;
  m_ok = store.ParseXML(m_xml.c_str());
}

std::wstring ResultDocument::Text(const std::wstring& xpath) const {
  MSXML6StoreSTL store;
  // Remains the answer when the text does not parse, so that failure is not mistaken for an empty
  // value.
  std::wstring value = L"<missing>";
  if (store.ParseXML(m_xml.c_str()) && store.SeekRootNode()) store.GetString(xpath.c_str(), value);
  return value;
}

bool ResultDocument::Has(const std::wstring& xpath) const { return Count(xpath) > 0; }

int ResultDocument::Count(const std::wstring& xpath) const {
  MSXML6StoreSTL store;
  if (!store.ParseXML(m_xml.c_str())) return 0;
  if (!store.SetContext(xpath.c_str())) return 0;
  // SetContext already stands on the first match, so counting starts at 1; no match has returned 0
  // above.
  int count = 1;
  while (store.SeekNextMatch()) ++count;
  return count;
}

}  // namespace lmn45::lld::metadata::testing
