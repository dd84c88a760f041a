// The emitter DLL's one export, Emit, as the diagnostics sink of each module finds it by name in
// the DLL that the diagnostics-configuration server names: it is handed each log line with the
// vendor key, the level, the process and thread ids, the time stamp and "<module>.<feature>".
// Its definition is declared here (in a namespace of its own, which keeps the name out of the
// sink's way: a function of C linkage is the same function in every namespace), so that it and
// the sink's pointer type cannot differ.
#pragma once

#include <type_traits>

#include "platform/base/WinTypes.h"

extern "C" {

typedef void (*EMITPROC)(const wchar_t* vendorKey, unsigned level, unsigned processId, unsigned threadId,
                         const wchar_t* timeStamp, const wchar_t* moduleAndFeature, const wchar_t* text);

}  // extern "C"

namespace lmn45::emitter {
extern "C" {

LMN45_EXPORT void Emit(const wchar_t* vendorKey, unsigned level, unsigned processId, unsigned threadId,
                       const wchar_t* timeStamp, const wchar_t* moduleAndFeature, const wchar_t* text);

}  // extern "C"

static_assert(std::is_same_v<decltype(&Emit), EMITPROC>);

}  // namespace lmn45::emitter
