// Function entry and exit traces.
//
// A traced function logs "<name> Entered." when it is entered and "<name> Exited" with its
// result when its scope ends, on every return path, an exception passing through included. It
// can log its input parameters at entry and the final values of its output parameters at exit.
// Traces are made only when the class's feature or data feature has the information bit, so an
// untraced call costs one flag test. Inside a member function of a class that carries
// CLogClient:
//
//   LONG CZELHALScanner::LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) {
//     HRESULT hr = S_OK;
//     FUNC_TRACE(L"CZELHALScanner::LockScanner");
//     FUNC_TRACE_RESULT(SetReturnHResult, hr,
//                       L"LONG lPID = 0x%08X, LONG* lpStatus = 0x%08X, DWORD dwTimeout = %d",
//                       lPID, lpStatus, dwTimeout);           // inputs: only under the data bit
//     FUNC_TRACE_PARAMS(L"*lpStatus = 0x%08X", lpStatus, TPT_DWORD);  // outputs at exit
//     ...
//     return hr;
//   }
//
// Every line takes the log object afresh from the class's holder when it is sent, so a trace
// that outlives its module's sink (the sink stopped inside the traced call) drops its remaining
// lines instead of calling a log object that is gone.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

// The low 32 bits of an address, as the traces' "0x%08X" fields print it.
inline DWORD TraceAddress(const void* address) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(address)); }

// How the value behind a parameter entry's pointer is read and handed to the entry's format.
enum TraceParamType : int {
  TPT_BOOL = 0,      // unsigned 8-bit (a bool)
  TPT_CHAR = 1,      // signed 8-bit
  TPT_BYTE = 2,      // unsigned 8-bit
  TPT_WORD = 3,      // unsigned 16-bit
  TPT_LONG = 4,      // 32-bit (LONG, HRESULT)
  TPT_SHORT = 5,     // signed 16-bit
  TPT_DWORD = 6,     // unsigned 32-bit
  TPT_FLOAT = 7,     // 32-bit float, passed on as double
  TPT_DOUBLE = 8,    // double
  TPT_INT64 = 9,     // 64-bit integer
  TPT_POINTER = 10,  // pointer-sized value
  TPT_WSTRING = 11,  // std::wstring (its characters)
  TPT_WSTR = 12,     // wide string pointer stored at the location (a BSTR or const wchar_t*)
};

class CFuncTrace {
 public:
  // Logs the entry line when the feature flags have the information bit.
  CFuncTrace(const wchar_t* functionName, CLogInterfacePtr* logObjectHolder, const std::wstring* featureName,
             const ULONG* featureFlags, const std::wstring* dataFeatureName, const ULONG* dataFlags);
  // Logs the parameter line (data information bit, at least one entry) and the exit line.
  virtual ~CFuncTrace();
  CFuncTrace(const CFuncTrace&) = delete;
  CFuncTrace& operator=(const CFuncTrace&) = delete;

  // When the data flags have the information bit: "<name>: <text>" at level 4 under the data
  // feature name.
  void TraceV(const wchar_t* format, va_list args);
  void Trace(const wchar_t* format, ...);

  // Each keeps the address of the function's result variable; a format (with its arguments)
  // is traced at once with TraceV. The result is always 0.
  int SetReturnHResult(HRESULT* result, const wchar_t* format = nullptr, ...);
  int SetReturnBool(bool* result, const wchar_t* format = nullptr, ...);
  int SetReturnInt(int* result, const wchar_t* format = nullptr, ...);
  int SetReturnString(std::wstring* result, const wchar_t* format = nullptr, ...);
  // result: the address of a pointer-sized variable (a pointer, LONG_PTR, ULONG_PTR ...).
  int SetReturnPointer(const void* result, const wchar_t* format = nullptr, ...);
  int SetReturnDword(DWORD* result, const wchar_t* format = nullptr, ...);

  // Triples (format, address of the value, TraceParamType) ended by a null format: the output
  // parameters printed at exit, numbered 0, 1, 2 ... from the start on every call. The triples
  // after the first are checked at compile time, as an argument list of C's would not be.
  template <typename... More>
  void AddParams(const wchar_t* format, const void* value, TraceParamType type, More... more) {
    m_Params.clear();
    AddParamsFrom(0, format, value, type, more...);
  }

 private:
  // The entries from key on, up to a null format or value pointer, or the end of the list.
  void AddParamsFrom(int) {}
  void AddParamsFrom(int, const wchar_t*) {}
  template <typename... More>
  void AddParamsFrom(int key, const wchar_t* format, const void* value, TraceParamType type, More... more) {
    if (format == nullptr || value == nullptr) return;
    m_Params[key] = Param{format, type, value};
    AddParamsFrom(key + 1, more...);
  }

  struct Param {
    const wchar_t* format;
    TraceParamType type;
    const void* value;
  };

  void SendLine(unsigned level, const std::wstring* featureName, const wchar_t* text) const;
  void WriteParameterLine();
  void WriteExitLine();
  void SetResultAndTrace(const wchar_t* format, va_list args);

  CLogInterfacePtr* m_pLogObjectHolder;
  const std::wstring* m_pFeatureName;
  const std::wstring* m_pDataFeatureName;
  const ULONG* m_pFeatureFlags;
  const wchar_t* m_pszFunctionName;
  const ULONG* m_pDataFlags;
  HRESULT* m_pResultHResult = nullptr;
  bool* m_pResultBool = nullptr;
  int* m_pResultInt = nullptr;
  std::wstring* m_pResultString = nullptr;
  const void* m_pResultPointer = nullptr;
  DWORD* m_pResultDword = nullptr;
  std::map<int, Param> m_Params;
};

class CFuncTraceHolder {
 public:
  CFuncTraceHolder() = default;
  explicit CFuncTraceHolder(CFuncTrace* trace) : m_pTrace(trace) {}
  // Deletes the trace, which writes its exit line.
  virtual ~CFuncTraceHolder();
  CFuncTraceHolder(const CFuncTraceHolder&) = delete;
  CFuncTraceHolder& operator=(const CFuncTraceHolder&) = delete;

  CFuncTrace* Get() const { return m_pTrace; }

 private:
  CFuncTrace* m_pTrace = nullptr;
};

// A trace of functionName for client, or null when neither its feature nor its data feature has
// the information bit or it has no log object.
CFuncTrace* MakeFuncTrace(CLogClient& client, const wchar_t* functionName);

// Traces the enclosing function under the class's log members (or those of object).
#define FUNC_TRACE_OF(object, functionName) CFuncTraceHolder _funcTrace(MakeFuncTrace((object), (functionName)))
#define FUNC_TRACE(functionName) FUNC_TRACE_OF(*this, functionName)

// Keeps the result variable; the format listing the inputs (and its arguments) is traced only
// when the data feature has the information bit. setter: SetReturnHResult, SetReturnBool ...
#define FUNC_TRACE_RESULT_OF(object, setter, result, ...)                                   \
  do {                                                                                      \
    if (CFuncTrace* funcTrace_ = _funcTrace.Get()) {                                        \
      if (((object)._getDataFlag() & LEC_INFO) != 0 && (object).GetLogObject() != nullptr) { \
        funcTrace_->setter(&(result) __VA_OPT__(, ) __VA_ARGS__);                           \
      } else {                                                                              \
        funcTrace_->setter(&(result));                                                      \
      }                                                                                     \
    }                                                                                       \
  } while (0)
#define FUNC_TRACE_RESULT(setter, result, ...) FUNC_TRACE_RESULT_OF(*this, setter, result __VA_OPT__(, ) __VA_ARGS__)

// The output parameters: (format, address, TraceParamType) triples; the list end is added.
#define FUNC_TRACE_PARAMS(...)                                                        \
  do {                                                                                \
    if (CFuncTrace* funcTrace_ = _funcTrace.Get()) {                                  \
      funcTrace_->AddParams(__VA_ARGS__, static_cast<const wchar_t*>(nullptr));       \
    }                                                                                 \
  } while (0)
