/*
 * Reads the format and frame of one side's stream out of the settings XML and remembers the result
 * per thread. ReadStreamValues decides whether the parsed document is still the right one, then
 * looks for the source and side among the streams already read. On a miss, CurrentSettingsReader
 * walks from document source to image source to stream by moving the store's context, so its steps
 * depend on their order. A successful read is added to the cache, while a failed one is logged and
 * tried again on the next call.
 */
#include "lld/driver/metadata/CurrentSettings.h"

#include <cwchar>
#include <list>

#include "common/xml/XmlStore.h"
#include "lld/driver/PerThread.h"
#include "lld/driver/metadata/MetaDataFailure.h"
#include "lld/settings/StoreText.h"

namespace lmn45::lld::metadata {

namespace {

// An identifier that can stand inside a quoted XPath literal.
bool IsPlainId(const std::wstring& id) { return !id.empty() && id.find(L'\'') == std::wstring::npos; }

// The ID of the item of a list level in a node path: ".../<level>/List/Item[@ID="<id>"]...".
bool IdInPath(const std::wstring& path, const wchar_t* level, std::wstring& id) {
  // The mark expects double quotes around the ID, the form in which the node path comes, while the
  // paths built in this code use single quotes.
  const std::wstring mark = std::wstring(L"/") + level + L"/List/Item[@ID=\"";
  const size_t from = path.find(mark);
  if (from == std::wstring::npos) return false;
  const size_t start = from + mark.size();
  const size_t end = path.find(L"\"]", start);
  if (end == std::wstring::npos) return false;
  id = path.substr(start, end - start);
  return true;
}

// Walks the parsed store for one source and side. It borrows the store and leaves the context
// wherever the last step put it.
class CurrentSettingsReader {
 public:
  CurrentSettingsReader(MSXML6StoreSTL& store, CLogClient* log) : m_store(store), m_log(log) {}

  // Fills values step by step and stops at the first failure, so after false the values are only
  // partly set and must be dropped.
  bool Read(const std::wstring& sourceId, const wchar_t* sideType, StreamValues& values) {
    // An ID with an apostrophe would end the quoted literal early and change the query, so it is
    // refused before a path is built from it.
    if (!IsPlainId(sourceId)) return Fail(L"SetContext(%s) failed", L"DocumentSource[@ID='" + sourceId + L"']");
    const std::wstring sourcePath = L"/*/DocumentSources/List/Item[@ID='" + sourceId + L"']";
    if (!m_store.SetContext(sourcePath.c_str())) return Fail(L"SetContext(%s) failed", sourcePath);
    std::wstring imagePath;
    if (!SelectItem(sourcePath + L"/ImageSources/List/Item[@Type='" + sideType + L"']", imagePath)) return false;
    // The attribute is taken from the item that SelectItem has just made the context.
    if (!m_store.GetAttribute(L"ID", values.imageSourceId) || !IsPlainId(values.imageSourceId)) {
      return Fail(L"strTemp.find(ImageSources) failed");
    }
    // From here the path names the item by its ID, so the later lookups stay with the chosen image
    // source and not with its type.
    imagePath = sourcePath + L"/ImageSources/List/Item[@ID='" + values.imageSourceId + L"']";
    std::wstring streamPath;
    if (!SelectItem(imagePath + L"/Streams/List/Item", streamPath)) return false;
    if (!m_store.GetAttribute(L"ID", values.streamId) || !IsPlainId(values.streamId)) {
      return Fail(L"strTemp.find(Streams) failed");
    }
    // The document's names are those of the stream's node path.
    std::wstring nodePath;
    const bool pathMade = NodeXPathOf(m_store, nodePath, false);
    if (!pathMade || !IdInPath(nodePath, L"DocumentSources", values.documentSourceId)) {
      return Fail(L"strTemp.find(DocumentSources) failed");
    }
    if (!IdInPath(nodePath, L"ImageSources", values.imageSourceId)) return Fail(L"strTemp.find(ImageSources) failed");
    if (!IdInPath(nodePath, L"Streams", values.streamId)) return Fail(L"strTemp.find(Streams) failed");
    // The context is still expected to be the stream item here. A missing depth reads as 0 and is
    // refused, which also protects the width calculations that divide by bitsPerPixel.
    const int depth = m_store.GetAttributeInt(L"BitDepth", 0);
    if (depth <= 0) return Fail(L"GetAttributeInt(kBITDEPTH) failed");
    values.bitsPerPixel = DWORD(depth);
    streamPath = imagePath + L"/Streams/List/Item[@ID='" + values.streamId + L"']";
    if (!Current(streamPath, L"Pixels", values.pixels)) return false;
    // Single channel pixels have nothing to interleave, so for them a missing setting is no
    // failure.
    values.interleave.clear();
    if (values.pixels != L"SingleChannel" && !Current(streamPath, L"Interleaves", values.interleave)) return false;
    const int alignment = m_store.GetInt((streamPath + L"//Alignments/Range/Value").c_str(), 0);
    if (alignment < 1) return Fail(L"GetInt(%s) failed", L"Alignments");
    values.alignment = DWORD(alignment);
    if (!Current(streamPath, L"LineOrders", values.lineOrder) || !Current(streamPath, L"PixelOrders", values.pixelOrder) ||
        !Current(streamPath, L"PixelGenders", values.pixelGender) || !Current(streamPath, L"BitOrders", values.bitOrder)) {
      return false;
    }
    values.frameLeft = m_store.GetInt((streamPath + L"//Frame/Left").c_str(), 0);
    values.frameTop = m_store.GetInt((streamPath + L"//Frame/Top").c_str(), 0);
    std::wstring gamma;
    // Uses FindCurrent and not Current: a stream without this setting simply has its gamma off,
    // with nothing logged.
    values.gammaOn = FindCurrent(streamPath, L"UseVRSGammaTable", gamma) && gamma == L"On";
    return true;
  }

 private:
  bool Fail(const wchar_t* step, const std::wstring& argument = {}) { return MetaDataFailure(m_log, step, argument); }

  // The set item when the document marks one, else the first (the current document keeps only
  // the set items).
  bool SelectItem(const std::wstring& path, std::wstring& selected) {
    for (const std::wstring& candidate : {path + L"[@IsSet='true'][1]", path + L"[1]"}) {
      if (m_store.SetContext(candidate.c_str())) {
        selected = candidate;
        return true;
      }
    }
    return Fail(L"SetContext(%s) failed", path);
  }

  // The current value of a setting below the stream (its Enum's current Value).
  bool FindCurrent(const std::wstring& streamPath, const wchar_t* setting, std::wstring& value) {
    const std::wstring values = streamPath + L"//" + setting + L"/Enum/Value";
    return m_store.GetString((values + L"[@IsCurrent='true']").c_str(), value) ||
           m_store.GetString(values.c_str(), value);
  }

  bool Current(const std::wstring& streamPath, const wchar_t* setting, std::wstring& value) {
    return FindCurrent(streamPath, setting, value) || Fail(L"GetString(%s) failed", setting);
  }

  MSXML6StoreSTL& m_store;
  CLogClient* m_log;
};

struct CachedStream {
  std::wstring source;
  std::wstring side;
  StreamValues values;
};

struct SettingsCache {
  ULONGLONG stamp = 0;
  std::wstring text;  // kept for a text without a stamp only
  MSXML6StoreSTL store;
  bool parsed = false;
  // GenerateMetaDataInterleaved holds the front entry while the back one is added, so entries must
  // not move.
  std::list<CachedStream> streams;  // by source and side; a list keeps each entry in place
};

}  // namespace

// sideType must not be null. A null sourceId becomes an empty ID, which the reader refuses.
const StreamValues* ReadStreamValues(const wchar_t* currentSettings, ULONGLONG stamp, const wchar_t* sourceId,
                                     const wchar_t* sideType, CLogClient* log) {
  if (currentSettings == nullptr) {
    MetaDataFailure(log, L"GetCurrent() failed");
    return nullptr;
  }
  SettingsCache& cache = PerThread<SettingsCache, struct SettingsCacheOfThread>();
  // A text without a stamp is known by its text (a caller that does not count its changes).
  if (!cache.parsed || cache.stamp != stamp || (stamp == 0 && cache.text != currentSettings)) {
    // Cleared before parsing, so that a text that fails to parse is tried again next time.
    // Dropping the streams ends the validity of pointers returned earlier on this thread.
    cache.parsed = false;
    cache.streams.clear();
    cache.stamp = stamp;
    cache.text = stamp == 0 ? currentSettings : L"";
    if (!cache.store.ParseXML(currentSettings) || !cache.store.SeekRootNode()) {
      MetaDataFailure(log, L"ParseXML(strCurrenSet) failed");
      return nullptr;
    }
    cache.parsed = true;
  }
  const wchar_t* source = sourceId != nullptr ? sourceId : L"";
  for (const CachedStream& entry : cache.streams) {
    if (entry.source == source && entry.side == sideType) return &entry.values;
  }
  StreamValues values;
  CurrentSettingsReader reader(cache.store, log);
  if (!reader.Read(source, sideType, values)) return nullptr;
  cache.streams.push_back(CachedStream{source, sideType, std::move(values)});
  return &cache.streams.back().values;
}

}  // namespace lmn45::lld::metadata
