// The current settings turned into the scan window record, gamma tables, colour matrix and
// truncation lengths of each document source in use. All or nothing: the results replace the
// previous ones only when every source converted. One source converts in steps: those of the
// window record are in ConvertWindowSteps.cpp, those of the tables in ConvertTableSteps.cpp.
#include <cstring>
#include <string>

#include "lld/settings/ScannerSettingsAV.h"
#include "lld/settings/SourceConversion.h"
#include "lld/settings/StoreText.h"

namespace {

// Matches document sources switched on in the current settings. NthOfSelection picks one of the
// matches by a 1-based index.
constexpr wchar_t kSetSources[] = L"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]";

// One source's results, kept apart until every source has converted.
struct SourceResult {
  AvisionWindowDesc desc;
  BYTE gamma[GAMMA_BUFFER_SIZE];
  WORD matrix[9];
  DWORD head;
  DWORD tail;
  std::wstring id;
};

}  // namespace

bool CScannerSettings_AV::ConvertXmlToSettings(const wchar_t* strCurrentSettings) {
  // Reset before any step that can fail, so the getters read set 0 again even when this conversion
  // fails and the earlier results stay.
  m_bUseAlternateSource = false;
  MSXML6StoreSTL store;
  if (!store.Initialize()) {
    LOG_ERROR(L"ConvertXmlToSettings failed because MSXML6StoreBSTR.Initialize() failed");
    return false;
  }
  if (!store.ParseXML(strCurrentSettings ? strCurrentSettings : L"")) {
    LOG_ERROR(L"ConvertXmlToSettings failed to parse strCurrentSettings");
    return false;
  }
  if (!store.SetContext(kSetSources)) {
    LOG_ERROR(L"ConvertXmlToSettings cannot find current DocumentSource");
    return false;
  }
  int mainIndex = 1;
  int alternateIndex = 0;
  // Probes for a second source in use. If there is one, the context now stands on it, so the type
  // read next belongs to the second source, not the first.
  if (store.SetContext(NthOfSelection(kSetSources, 2).c_str())) {
    std::wstring type;
    if (!ReadAttribute(store, L"Type", type)) {
      LOG_ERROR(L"ConvertXmlToSettings cannot find DocumentSource type");
      return false;
    }
    // Set 0 goes to the feeder when the second source is one: then main is 2 and alternate is 1.
    // For any other type the document order stands, main 1 and alternate 2. The first source's
    // type is not looked at.
    mainIndex = type == L"Feeder" ? 2 : 1;
    alternateIndex = type == L"Feeder" ? 1 : 2;
  }

  // Positions the store itself, because converting another source leaves the context elsewhere.
  // Each output starts at zero, so nothing carries over from a source converted earlier.
  auto convert = [&](int index, SourceResult& result) {
    std::memset(&result.desc, 0, sizeof(result.desc));
    std::memset(result.gamma, 0, sizeof(result.gamma));
    std::memset(result.matrix, 0, sizeof(result.matrix));
    result.head = result.tail = 0;
    result.desc.VendorSP = 0xFF;
    result.desc.VSPLength = static_cast<BYTE>(m_byVendorSpecificLength & 0xFF);
    if (!store.SetContext(NthOfSelection(kSetSources, index).c_str()) || !ReadAttribute(store, L"ID", result.id)) {
      LOG_ERROR(L"ConvertXmlToSettings cannot find second image source type");
      return false;
    }
    // A virtual call, so a model's override gets the same outputs and can correct the record after
    // the engine's steps.
    return ConvertXmlToSettingsForSource(store, result.desc, result.gamma, result.matrix, result.head, result.tail);
  };

  SourceResult main;
  if (!convert(mainIndex, main)) return false;
  SourceResult alternate;
  // The second source converts before any member is written; a failure here discards the finished
  // main result too.
  if (alternateIndex != 0 && !convert(alternateIndex, alternate)) return false;

  auto store_set = [&](int set, const SourceResult& result) {
    m_WindowDesc[set] = result.desc;
    std::memcpy(m_byGamma[set], result.gamma, sizeof(result.gamma));
    std::memcpy(m_wMatrix[set], result.matrix, sizeof(result.matrix));
    m_ulTruncLenHead[set] = result.head;
    m_ulTruncLenTail[set] = result.tail;
    m_strDocumentSourceID[set] = result.id;
  };
  // Without a second source, set 1 keeps whatever an earlier conversion left there. This flag is
  // what tells whether set 1 belongs to the current settings.
  m_bHasAlternateSource = alternateIndex != 0;
  if (m_bHasAlternateSource) store_set(1, alternate);
  store_set(0, main);
  return true;
}

// Expects the store's context on the document source. The first failing step ends the conversion
// and may leave the outputs half filled, so the caller must drop them on false. Steps called
// without a check cannot fail the conversion.
bool CScannerSettings_AV::ConvertXmlToSettingsForSource(MSXML6StoreSTL& store, AvisionWindowDesc& desc,
                                                        BYTE* pbyGamma, WORD* pMatrix, DWORD& ulTruncLenHead,
                                                        DWORD& ulTruncLenTail) {
  SourceConversion c{store, desc, pbyGamma, pMatrix, ulTruncLenHead, ulTruncLenTail};
  // The source's path is taken before the first step, since the steps read below c.base and may
  // move the context.
  if (!GetNodeXPath(store, c.base)) return false;
  if (!ConvertSourceType(c)) return false;
  if (!ConvertOperatingMode(c)) return false;
  if (!ConvertDoubleFeedSensor(c)) return false;
  ConvertDocumentSourceOptions(c);
  if (!ConvertImageSources(c)) return false;
  ConvertImageSourceOptions(c);
  if (!ConvertStream(c)) return false;
  if (!ConvertResolutionAndFilters(c)) return false;
  if (!ConvertFrame(c)) return false;
  if (!ConvertGammaTablesAndMatrix(c)) return false;
  if (!ConvertJPEG(c)) return false;
  ConvertLengthDetection(c);
  if (!ConvertImageQuality(c)) return false;
  if (!ConvertFilters(c)) return false;
  ConvertPixelsAndLines(c);
  ConvertToneCurve(c);
  return ConvertLineArtBitDepthReduction(c);
}

// Keeps the store's context and c.base on the same node. If the path selects nothing, c.base is
// not touched.
bool CScannerSettings_AV::MoveConversionTo(SourceConversion& c, const std::wstring& absolute) {
  if (!c.store.SetContext(absolute.c_str())) return false;
  return GetNodeXPath(c.store, c.base);
}

// Always false, so that a step can log and fail in one return statement. The text goes in as an
// argument, so a percent sign in it is not read as a format.
bool CScannerSettings_AV::ConversionFails(const wchar_t* text) {
  LOG_ERROR(L"%s", text);
  return false;
}
