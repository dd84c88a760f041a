// A module in the emitter's place that lacks the Emit export (a wrong or damaged install).
#include "platform/base/WinTypes.h"

extern "C" LMN45_EXPORT void EmitLine() {}
