// Function entry, parameter and exit lines.
#include "common/trace/FuncTrace.h"

#include <cstdint>
#include <cstring>

#include "common/log/LogLine.h"
#include "common/utils/WinUtils.h"
#include "platform/base/WideFormat.h"

namespace {

// Builds and sends the log lines of one traced call. The constructor sends the entry line, TraceV
// sends data lines at once, and the destructor sends the parameter line and then the exit line.
// Parameter entries and result slots hold addresses that are read only at destruction, so those
// variables must outlive the trace. The flag words are also read through pointers, afresh for each
// test, and a null word counts as no flags. Exceptions raised while a line is built or sent are
// swallowed, so that tracing does not disturb the traced function.
ULONG FlagsOf(const ULONG* word) { return word ? ReadFlagWord(word) : 0; }

// An integer value handed to an entry's format in the width that its first conversion reads
// (pointer-sized conversions are 4 bytes in a 32-bit process).
std::wstring FormatInteger(const wchar_t* format, long long value) {
  using lmn45::platform::FormatArgument;
  std::wstring text;
  // A variadic argument must have the width its conversion reads. The value 0x700000005 under %IX
  // goes as intptr_t and prints 5 in a 32-bit process and 700000005 in a 64-bit one.
  switch (lmn45::platform::WinFormatFirstArgument(format)) {
    case FormatArgument::Int64:
      return FormatToWString(text, format, value);
    case FormatArgument::PointerSized:
      return FormatToWString(text, format, static_cast<intptr_t>(value));
    case FormatArgument::Address:
      return FormatToWString(text, format, reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
    case FormatArgument::Int32:
    case FormatArgument::None:
      break;
  }
  // The cast keeps the low 32 bits: a DWORD of 0xDEADBEEF becomes a negative int, yet %u still
  // prints 3735928559.
  return FormatToWString(text, format, static_cast<int>(value));
}

// Copying bytes puts no alignment demand on location, which must have sizeof(T) readable bytes. T
// must be trivially copyable.
template <typename T>
T ReadValue(const void* location) {
  T value;
  std::memcpy(&value, location, sizeof(T));
  return value;
}

// One parameter entry as its format and type say.
std::wstring FormatParam(const wchar_t* format, TraceParamType type, const void* value) {
  std::wstring text;
  switch (type) {
    case TPT_BOOL:
    case TPT_BYTE:
      return FormatInteger(format, ReadValue<uint8_t>(value));
    case TPT_CHAR:
      return FormatInteger(format, ReadValue<int8_t>(value));
    case TPT_WORD:
      return FormatInteger(format, ReadValue<uint16_t>(value));
    case TPT_LONG:
      // Sign extension is harmless to hexadecimal formats: -2 widens to long long, is cut back to
      // int and prints FFFFFFFE under %08X.
      return FormatInteger(format, ReadValue<int32_t>(value));
    case TPT_SHORT:
      return FormatInteger(format, ReadValue<int16_t>(value));
    case TPT_DWORD:
      return FormatInteger(format, ReadValue<uint32_t>(value));
    case TPT_FLOAT:
      return FormatToWString(text, format, static_cast<double>(ReadValue<float>(value)));
    case TPT_DOUBLE:
      return FormatToWString(text, format, ReadValue<double>(value));
    case TPT_INT64:
      return FormatInteger(format, ReadValue<int64_t>(value));
    case TPT_POINTER:
      return FormatInteger(format, static_cast<long long>(ReadValue<uintptr_t>(value)));
    case TPT_WSTRING:
      // Here value points at the string object itself, while for TPT_WSTR it points at a variable
      // holding the character pointer, which has to be read first.
      return FormatToWString(text, format, static_cast<const std::wstring*>(value)->c_str());
    case TPT_WSTR:
      return FormatToWString(text, format, ReadValue<const wchar_t*>(value));
  }
  // Reached for a number outside the enumeration, such as 13. The text takes the entry's place in
  // the line and the format is not used.
  return L"[Unknown Param Type]";
}

}  // namespace

CFuncTrace::CFuncTrace(const wchar_t* functionName, CLogInterfacePtr* logObjectHolder,
                       const std::wstring* featureName, const ULONG* featureFlags,
                       const std::wstring* dataFeatureName, const ULONG* dataFlags)
    : m_pLogObjectHolder(logObjectHolder),
      m_pFeatureName(featureName),
      m_pDataFeatureName(dataFeatureName),
      m_pFeatureFlags(featureFlags),
      m_pszFunctionName(functionName ? functionName : L""),
      m_pDataFlags(dataFlags) {
  // Leaving here skips only the entry line. A trace made for the data bit alone still writes its
  // exit line.
  if ((FlagsOf(m_pFeatureFlags) & LEC_INFO) == 0) return;
  // An exception let out of the constructor would end the trace, and with it the parameter and
  // exit lines.
  try {
    std::wstring text(m_pszFunctionName);
    text += L" Entered.";
    SendLine(LEC_INFO, m_pFeatureName, text.c_str());
  } catch (...) {
  }
}

CFuncTrace::~CFuncTrace() {
  WriteParameterLine();
  WriteExitLine();
}

void CFuncTrace::SendLine(unsigned level, const std::wstring* featureName, const wchar_t* text) const {
  // Taken afresh: the sink may have stopped since the trace was made.
  CLogInterface* logObject = m_pLogObjectHolder ? m_pLogObjectHolder->Get() : nullptr;
  if (logObject == nullptr) return;
  static const std::wstring kNoName;
  SendLogLine(logObject, level, featureName ? *featureName : kNoName, text);
}

void CFuncTrace::TraceV(const wchar_t* format, va_list args) {
  // Testing the flags first spares the formatting when nothing would be sent.
  if ((FlagsOf(m_pDataFlags) & LEC_INFO) == 0 || format == nullptr) return;
  try {
    // The message is formatted apart from the function name, so a percent sign in the name is
    // never read as a conversion.
    std::wstring message;
    FormatToWStringV(message, format, args);
    std::wstring text(m_pszFunctionName);
    text += L": ";
    text += message;
    SendLine(LEC_INFO, m_pDataFeatureName, text.c_str());
  } catch (...) {
  }
}

void CFuncTrace::Trace(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  TraceV(format, args);
  va_end(args);
}

// The slot is filled before the format is looked at, so the exit line shows the result even when
// no inputs are traced.
#define LMN45_RESULT_SETTER(name, type, slot) \
  int CFuncTrace::name(type result, const wchar_t* format, ...) { \
    slot = result;                                                \
    if (format != nullptr) {                                      \
      va_list args;                                               \
      va_start(args, format);                                     \
      TraceV(format, args);                                       \
      va_end(args);                                               \
    }                                                             \
    return 0;                                                     \
  }

LMN45_RESULT_SETTER(SetReturnHResult, HRESULT*, m_pResultHResult)
LMN45_RESULT_SETTER(SetReturnBool, bool*, m_pResultBool)
LMN45_RESULT_SETTER(SetReturnInt, int*, m_pResultInt)
LMN45_RESULT_SETTER(SetReturnString, std::wstring*, m_pResultString)
LMN45_RESULT_SETTER(SetReturnPointer, const void*, m_pResultPointer)
LMN45_RESULT_SETTER(SetReturnDword, DWORD*, m_pResultDword)

#undef LMN45_RESULT_SETTER

void CFuncTrace::WriteParameterLine() {
  if ((FlagsOf(m_pDataFlags) & LEC_INFO) == 0 || m_Params.empty()) return;
  // Declared outside the try block so that the handler can still send the entries finished before
  // the failure.
  std::wstring text;
  try {
    text = m_pszFunctionName;
    text += L": ";
    bool first = true;
    // The map iterates by ascending key, which gives the entries in the order they were passed to
    // AddParams.
    for (const auto& [key, param] : m_Params) {
      if (!first) text += L", ";
      first = false;
      text += FormatParam(param.format, param.type, param.value);
    }
    SendLine(LEC_INFO, m_pDataFeatureName, text.c_str());
  } catch (...) {
    // Appending can fail too, for instance when memory is short, so the last attempt sends a fixed
    // text that needs no building.
    try {
      text += L" Exception Caught.";
      SendLine(LEC_ERROR, m_pDataFeatureName, text.c_str());
    } catch (...) {
      try {
        SendLine(LEC_ERROR, m_pFeatureName, L"Unhandled exception while trying to log output paramters");
      } catch (...) {
      }
    }
  }
  m_Params.clear();
}

void CFuncTrace::WriteExitLine() {
  std::wstring text;
  try {
    text = m_pszFunctionName;
    text += L" Exited";
    std::wstring result;
    // The first filled slot in this fixed order wins: with both a bool and an int kept, only the
    // bool is printed.
    if (m_pResultHResult) {
      FormatToWString(result, L": (0x%08X)", *m_pResultHResult);
    } else if (m_pResultBool) {
      FormatToWString(result, L": (%s)", *m_pResultBool ? L"TRUE" : L"FALSE");
    } else if (m_pResultInt) {
      FormatToWString(result, L": (%d)", *m_pResultInt);
    } else if (m_pResultString) {
      FormatToWString(result, L": (%s)", m_pResultString->c_str());
    } else if (m_pResultPointer) {
      // The whole pointer-sized value (a 32-bit conversion would drop its upper half).
      FormatToWString(result, L": (0x%8IX)", ReadValue<uintptr_t>(m_pResultPointer));
    } else if (m_pResultDword) {
      // Width 8 without a zero flag pads with blanks: 0x1234 prints as "0x    1234".
      FormatToWString(result, L": (0x%8X)", *m_pResultDword);
    } else {
      result = L".";
    }
    text += result;
  } catch (...) {
    try {
      SendLine(LEC_ERROR, m_pFeatureName, L"Unhandled exception while trying to log return code");
    } catch (...) {
    }
  }
  try {
    // Sent after a failure as well, with as much of the text as was built, and without a flag
    // test.
    SendLine(LEC_INFO, m_pFeatureName, text.c_str());
  } catch (...) {
  }
}

CFuncTraceHolder::~CFuncTraceHolder() {
  delete m_pTrace;
  m_pTrace = nullptr;
}

CFuncTrace* MakeFuncTrace(CLogClient& client, const wchar_t* functionName) {
  try {
    // Either bit is enough, because the entry line depends on the feature flags and the data lines
    // on the data flags.
    if (((client._getFeatureFlag() | client._getDataFlag()) & LEC_INFO) == 0) return nullptr;
    if (client.GetLogObject() == nullptr) return nullptr;
    // The trace keeps addresses inside client, so client must outlive it. A flag changed during
    // the call affects the lines still to come.
    return new CFuncTrace(functionName, client.GetLogObjectHolderOfClass(), &client.GetFeatureName(),
                          client.GetFeatureFlagWord(), &client.GetDataFeatureName(), client.GetDataFlagWord());
  } catch (...) {
    // A null trace is a normal outcome: the macros test for it, and the holder may delete it.
    return nullptr;
  }
}
