// The log interface that every logging class of the suite carries.
//
// A module (each deliverable) has one log holder, g_LogObject, which its diagnostics sink fills
// while it runs. A logging class derives from CLogClient, which gives it the ten log members and
// the fifteen log operations, and names its fixed display name at construction:
//
//   class CScannerEnum : public CLogClient {
//    public:
//     CScannerEnum() : CLogClient(LOGNAME_SCANNER_ENUMERATOR) {}
//     bool Find(const std::wstring& path) {
//       LOG_INFO(L"Looking for %s", path.c_str());          // formats only when wanted
//       if (!found) LOG_ERROR(L"Find failed because %s", why.c_str());
//       LOG_DATA_FILE_XML(L"Devices", doc.c_str(), LEC_INFO); // a LOGDATA file + "LARGE FILE"
//     }
//   };
//
// The LOG_* helpers follow the call-site rule: they test the level's bit of the flag word and
// that a log object exists, and only then evaluate and format their arguments. The formats are
// Windows wide printf formats (%s is a wide string, %S a narrow one). Code outside a member
// function logs through an object with the LOG_*_OF(object, ...) forms.
//
// Logging never throws and never reports failure to its caller.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string>

#include "common/log/LogDisplayNames.h"
#include "platform/base/WinTypes.h"

// The log level; the values are also the bits of a flag word.
enum LogEntryClass { LEC_ERROR = 1, LEC_WARNING = 2, LEC_INFO = 4 };

// The log object of a module. It keeps the module's feature map: one 32-bit flag word per
// feature name, created with 0 and never removed, so that its address may be kept for the rest
// of the module's life. A sink rewrites the words in place.
class CLogInterface {
 public:
  CLogInterface();
  virtual ~CLogInterface();
  CLogInterface(const CLogInterface&) = delete;
  CLogInterface& operator=(const CLogInterface&) = delete;

  // Hands over one finished line.
  virtual void Log(unsigned level, unsigned processId, unsigned threadId, const wchar_t* timeStamp,
                   const wchar_t* featureName, const wchar_t* text) = 0;
  // The address of the feature's flag word in the feature map (created with 0 when new).
  virtual ULONG* GetFeatureFlagPtr(std::wstring featureName);

 protected:
  // Stores flags as the word of the feature, creating the entry when absent; the write is seen
  // at once by every class that holds the word's address.
  static void SetFeatureFlag(const std::wstring& featureName, ULONG flags);
};

// Reads a flag word that a sink may rewrite at any moment.
inline ULONG ReadFlagWord(const ULONG* word) {
  return std::atomic_ref<ULONG>(*const_cast<ULONG*>(word)).load(std::memory_order_relaxed);
}

// The holder of a module's current log object: null while the module has no sink. Any thread
// reads it; the sink thread fills and clears it.
class CLogInterfacePtr {
 public:
  CLogInterface* Get() const { return m_pLogObject.load(std::memory_order_acquire); }
  void Set(CLogInterface* logObject) { m_pLogObject.store(logObject, std::memory_order_release); }

 private:
  std::atomic<CLogInterface*> m_pLogObject{nullptr};
};

// The module's own holder (each deliverable compiles in its own copy).
extern CLogInterfacePtr g_LogObject;
CLogInterfacePtr* GetLogObjectHolder();

// "%Y-%m-%d %H:%M:%S" in local time, ":" and the milliseconds as three digits.
std::wstring FormatLogTimestamp();

// The log members and the fifteen log operations of a logging class.
class CLogClient {
 public:
  explicit CLogClient(const wchar_t* displayName);
  // A copy is a new logging object: same display name and holder, its own set-up and counter.
  CLogClient(const CLogClient& other);
  CLogClient& operator=(const CLogClient& other);
  virtual ~CLogClient();

  virtual void SetLogObject2(CLogInterfacePtr* holder);
  virtual void _LogFmtError(const wchar_t* format, ...);
  virtual void _LogFmtWarn(const wchar_t* format, ...);
  virtual void _LogFmtInfo(const wchar_t* format, ...);
  virtual void _LogDataFmtError(const wchar_t* format, ...);
  virtual void _LogDataFmtWarn(const wchar_t* format, ...);
  virtual void _LogDataFmtInfo(const wchar_t* format, ...);
  virtual ULONG _getFeatureFlag();
  virtual ULONG _getDataFlag();
  virtual CLogInterface* GetLogObject();
  virtual const std::wstring& GetFeatureName();
  virtual const std::wstring& GetDataFeatureName();
  virtual void _LogLargeFile(const wchar_t* name, const wchar_t* content, const wchar_t* extension,
                             LogEntryClass level);
  virtual void _LogDataFile(const wchar_t* name, const wchar_t* content, LogEntryClass level);
  virtual void _LogDataFileXML(const wchar_t* name, const wchar_t* content, LogEntryClass level);

  // What a function trace of this class needs: the holder it logs through and the flag words
  // (the default word while none is bound).
  CLogInterfacePtr* GetLogObjectHolderOfClass() const {
    return m_pLogObjectHolder.load(std::memory_order_acquire);
  }
  const ULONG* GetFeatureFlagWord() const;
  const ULONG* GetDataFlagWord() const;

 protected:
  // Lets a derived class replace the display name in its constructor, before the set-up.
  void SetLogDisplayName(const wchar_t* displayName);
  void ResetLogObjectHolder();

 private:
  void LogFmtV(unsigned level, bool data, const wchar_t* operation, const wchar_t* format,
               va_list args);

  // Set again by SetLogObject2 while other threads log through the object (a module-wide
  // logging object that every session hands its holder).
  std::atomic<CLogInterfacePtr*> m_pLogObjectHolder;
  ULONG m_dwDefaultFlag = 0;
  std::atomic<ULONG*> m_pFeatureFlag{nullptr};
  std::atomic<ULONG*> m_pDataFlag{nullptr};
  std::wstring m_strFeatureName;
  std::wstring m_strDataFeatureName;
  std::atomic<int> m_nLargeFileCounter{0};
  std::wstring m_strLogDataPrefix;
  bool m_bLogDataReady = false;
  std::atomic<bool> m_bLogSetUp{false};

  const wchar_t* m_pszDisplayName;
};

// Call-site helpers: test the flag bit and the log object, then format.
#define LMN45_LOG_IF(object, flagGetter, bit, operation, ...)                              \
  do {                                                                                      \
    if ((((object).flagGetter()) & (bit)) != 0 && (object).GetLogObject() != nullptr) {     \
      (object).operation(__VA_ARGS__);                                                      \
    }                                                                                       \
  } while (0)

#define LOG_ERROR_OF(object, ...) LMN45_LOG_IF(object, _getFeatureFlag, LEC_ERROR, _LogFmtError, __VA_ARGS__)
#define LOG_WARN_OF(object, ...) LMN45_LOG_IF(object, _getFeatureFlag, LEC_WARNING, _LogFmtWarn, __VA_ARGS__)
#define LOG_INFO_OF(object, ...) LMN45_LOG_IF(object, _getFeatureFlag, LEC_INFO, _LogFmtInfo, __VA_ARGS__)
#define LOG_DATA_ERROR_OF(object, ...) LMN45_LOG_IF(object, _getDataFlag, LEC_ERROR, _LogDataFmtError, __VA_ARGS__)
#define LOG_DATA_WARN_OF(object, ...) LMN45_LOG_IF(object, _getDataFlag, LEC_WARNING, _LogDataFmtWarn, __VA_ARGS__)
#define LOG_DATA_INFO_OF(object, ...) LMN45_LOG_IF(object, _getDataFlag, LEC_INFO, _LogDataFmtInfo, __VA_ARGS__)
#define LOG_DATA_FILE_OF(object, name, content, level) \
  LMN45_LOG_IF(object, _getDataFlag, (level), _LogDataFile, (name), (content), (level))
#define LOG_DATA_FILE_XML_OF(object, name, content, level) \
  LMN45_LOG_IF(object, _getDataFlag, (level), _LogDataFileXML, (name), (content), (level))

// The same inside a member function of a class that carries CLogClient.
#define LOG_ERROR(...) LOG_ERROR_OF(*this, __VA_ARGS__)
#define LOG_WARN(...) LOG_WARN_OF(*this, __VA_ARGS__)
#define LOG_INFO(...) LOG_INFO_OF(*this, __VA_ARGS__)
#define LOG_DATA_ERROR(...) LOG_DATA_ERROR_OF(*this, __VA_ARGS__)
#define LOG_DATA_WARN(...) LOG_DATA_WARN_OF(*this, __VA_ARGS__)
#define LOG_DATA_INFO(...) LOG_DATA_INFO_OF(*this, __VA_ARGS__)
#define LOG_DATA_FILE(name, content, level) LOG_DATA_FILE_OF(*this, name, content, level)
#define LOG_DATA_FILE_XML(name, content, level) LOG_DATA_FILE_XML_OF(*this, name, content, level)
