// The module's log holder, the feature map and the log operations of every logging class.
#include "common/log/LogInterface.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "common/log/LogDataFile.h"
#include "common/log/LogLine.h"
#include "common/utils/WinUtils.h"

CLogInterfacePtr g_LogObject;

CLogInterfacePtr* GetLogObjectHolder() { return &g_LogObject; }

namespace {

// The module's feature map. Logging classes keep the addresses of its words for the life of
// the module, static destructors included, so it is made before every other static object of
// the module and destroyed after all of them: when the process ends or, for a library, when it
// is unloaded (a map that outlived its module would leak its words then).
struct FeatureMap {
  std::mutex lock;
  std::map<std::wstring, ULONG> words;
};

__attribute__((init_priority(101))) FeatureMap g_featureMap;

FeatureMap& TheFeatureMap() { return g_featureMap; }

// Guards the one-time set-up of the logging objects (and the members it writes) against two
// threads setting up the same object at once. Recursive: a sink may log while it binds a word.
// Never destroyed either, and kept in the module's own storage rather than on the heap, so
// that a module unloaded after use leaves nothing behind.
std::recursive_mutex& SetUpLock() {
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex* lock = new (storage) std::recursive_mutex;
  return *lock;
}

constexpr wchar_t kCompany[] = L"Kestrelon";
constexpr wchar_t kLogDataSubPath[] = L"Diagnostics\\LOGDATA";

}  // namespace

// --- CLogInterface ----------------------------------------------------------------------------

CLogInterface::CLogInterface() = default;
CLogInterface::~CLogInterface() = default;

ULONG* CLogInterface::GetFeatureFlagPtr(std::wstring featureName) {
  FeatureMap& map = TheFeatureMap();
  std::lock_guard<std::mutex> guard(map.lock);
  return &map.words.try_emplace(std::move(featureName), 0u).first->second;
}

void CLogInterface::SetFeatureFlag(const std::wstring& featureName, ULONG flags) {
  FeatureMap& map = TheFeatureMap();
  std::lock_guard<std::mutex> guard(map.lock);
  ULONG& word = map.words.try_emplace(featureName, 0u).first->second;
  std::atomic_ref<ULONG>(word).store(flags, std::memory_order_relaxed);
}

// --- CLogClient -------------------------------------------------------------------------------

CLogClient::CLogClient(const wchar_t* displayName)
    : m_pLogObjectHolder(&g_LogObject), m_pszDisplayName(displayName ? displayName : L"") {}

CLogClient::CLogClient(const CLogClient& other)
    : m_pLogObjectHolder(other.m_pLogObjectHolder.load(std::memory_order_acquire)),
      m_pszDisplayName(other.m_pszDisplayName) {}

CLogClient& CLogClient::operator=(const CLogClient&) {
  // The log members belong to this object: an assignment of the class's data keeps them.
  return *this;
}

CLogClient::~CLogClient() { ResetLogObjectHolder(); }

void CLogClient::ResetLogObjectHolder() {
  std::lock_guard<std::recursive_mutex> guard(SetUpLock());
  m_pLogObjectHolder.store(nullptr, std::memory_order_release);
}

void CLogClient::SetLogDisplayName(const wchar_t* displayName) {
  std::lock_guard<std::recursive_mutex> guard(SetUpLock());
  m_pszDisplayName = displayName ? displayName : L"";
  m_bLogSetUp.store(false, std::memory_order_release);
}

void CLogClient::SetLogObject2(CLogInterfacePtr* holder) {
  std::lock_guard<std::recursive_mutex> guard(SetUpLock());
  m_pLogObjectHolder.store(holder, std::memory_order_release);
  m_bLogSetUp.store(false, std::memory_order_release);
}

CLogInterface* CLogClient::GetLogObject() {
  CLogInterfacePtr* holder = m_pLogObjectHolder.load(std::memory_order_acquire);
  CLogInterface* logObject = holder ? holder->Get() : nullptr;
  if (logObject == nullptr || m_bLogSetUp.load(std::memory_order_acquire)) return logObject;

  std::lock_guard<std::recursive_mutex> guard(SetUpLock());
  if (m_bLogSetUp.load(std::memory_order_relaxed)) return logObject;
  try {
    // The names only change when the display name does, so a thread that reads them while
    // another sets up again (after SetLogObject2) never sees a string being rewritten.
    if (m_strFeatureName != m_pszDisplayName) m_strFeatureName = m_pszDisplayName;
    m_pFeatureFlag.store(logObject->GetFeatureFlagPtr(m_strFeatureName), std::memory_order_release);
    std::wstring dataFeatureName = m_strFeatureName + L".Data";
    if (m_strDataFeatureName != dataFeatureName) m_strDataFeatureName = dataFeatureName;
    m_pDataFlag.store(logObject->GetFeatureFlagPtr(m_strDataFeatureName), std::memory_order_release);

    std::wstring folder;
    if (GetCommonAppDataPath(kCompany, kLogDataSubPath, folder)) {
      std::wstring prefix;
      if (BuildLogDataPrefix(folder, prefix)) {
        m_strLogDataPrefix = prefix;
        m_bLogDataReady = true;
      }
    }
  } catch (...) {
    // Best effort: whatever was bound stays bound; the object counts as set up.
  }
  m_bLogSetUp.store(true, std::memory_order_release);
  return logObject;
}

ULONG CLogClient::_getFeatureFlag() {
  if (ULONG* word = m_pFeatureFlag.load(std::memory_order_acquire)) return ReadFlagWord(word);
  CLogInterfacePtr* holder = m_pLogObjectHolder.load(std::memory_order_acquire);
  if (holder && holder->Get()) {
    GetLogObject();
    if (ULONG* word = m_pFeatureFlag.load(std::memory_order_acquire)) return ReadFlagWord(word);
  }
  return m_dwDefaultFlag;
}

ULONG CLogClient::_getDataFlag() {
  if (ULONG* word = m_pDataFlag.load(std::memory_order_acquire)) return ReadFlagWord(word);
  return m_dwDefaultFlag;
}

const ULONG* CLogClient::GetFeatureFlagWord() const {
  const ULONG* word = m_pFeatureFlag.load(std::memory_order_acquire);
  return word ? word : &m_dwDefaultFlag;
}

const ULONG* CLogClient::GetDataFlagWord() const {
  const ULONG* word = m_pDataFlag.load(std::memory_order_acquire);
  return word ? word : &m_dwDefaultFlag;
}

const std::wstring& CLogClient::GetFeatureName() { return m_strFeatureName; }

const std::wstring& CLogClient::GetDataFeatureName() { return m_strDataFeatureName; }

void CLogClient::LogFmtV(unsigned level, bool data, const wchar_t* operation, const wchar_t* format,
                         va_list args) {
  try {
    std::wstring text;
    if (!TryFormatToWStringV(text, format, args)) {
      ReportUnhandled(operation);
      return;
    }
    CLogInterface* logObject = GetLogObject();
    if (logObject == nullptr) return;
    SendLogLine(logObject, level, data ? m_strDataFeatureName : m_strFeatureName, text.c_str());
  } catch (...) {
    ReportUnhandled(operation);
  }
}

#define LMN45_LOG_OPERATION(name, level, data)      \
  void CLogClient::name(const wchar_t* format, ...) { \
    va_list args;                                     \
    va_start(args, format);                           \
    LogFmtV(level, data, L## #name, format, args);    \
    va_end(args);                                     \
  }

LMN45_LOG_OPERATION(_LogFmtError, LEC_ERROR, false)
LMN45_LOG_OPERATION(_LogFmtWarn, LEC_WARNING, false)
LMN45_LOG_OPERATION(_LogFmtInfo, LEC_INFO, false)
LMN45_LOG_OPERATION(_LogDataFmtError, LEC_ERROR, true)
LMN45_LOG_OPERATION(_LogDataFmtWarn, LEC_WARNING, true)
LMN45_LOG_OPERATION(_LogDataFmtInfo, LEC_INFO, true)

#undef LMN45_LOG_OPERATION

void CLogClient::_LogLargeFile(const wchar_t* name, const wchar_t* content, const wchar_t* extension,
                               LogEntryClass level) {
  try {
    if (name == nullptr || content == nullptr || extension == nullptr) return;
    std::wstring prefix;
    {
      std::lock_guard<std::recursive_mutex> guard(SetUpLock());
      if (!m_bLogDataReady) return;
      prefix = m_strLogDataPrefix;
    }

    std::wstring fileName;
    if (*content != L'\0') {
      // Each attempt takes the next number of this object's series; a name already taken (by
      // another object of the class set up in the same second, or another process) is skipped,
      // so an existing data file is never overwritten.
      if (!WriteLogDataFile(prefix, m_strFeatureName, name, extension, content,
                            [this] { return m_nLargeFileCounter.fetch_add(1); }, fileName)) {
        return;  // the name did not fit: nothing to point at
      }
    } else if ((_getFeatureFlag() & LEC_INFO) != 0 && GetLogObject() != nullptr) {
      _LogFmtInfo(L"<NULLSTRING>");
    }

    switch (level) {
      case LEC_ERROR:
        _LogDataFmtError(L"LARGE FILE %s", fileName.c_str());
        break;
      case LEC_WARNING:
        _LogDataFmtWarn(L"LARGE FILE %s", fileName.c_str());
        break;
      case LEC_INFO:
        _LogDataFmtInfo(L"LARGE FILE %s", fileName.c_str());
        break;
      default:
        break;
    }
  } catch (...) {
    ReportUnhandled(L"_LogLargeFile");
  }
}

void CLogClient::_LogDataFile(const wchar_t* name, const wchar_t* content, LogEntryClass level) {
  _LogLargeFile(name, content, L"txt", level);
}

void CLogClient::_LogDataFileXML(const wchar_t* name, const wchar_t* content, LogEntryClass level) {
  _LogLargeFile(name, content, L"xml", level);
}
