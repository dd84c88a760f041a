// IZELUIModule: where the configuration-panel plug-in of this HAL lives (its full path, a new
// BSTR the caller frees); E_FAIL for a null pointer.
#pragma once

#include "interfaces/ZelResults.h"
#include "platform/com/InterfaceMacros.h"

#define LMN45_IZELUIMODULE_METHODS(M) M(DLLPath, (BSTR*, strDLLPath, out))

LMN45_COM_DUAL_INTERFACE(IZELUIModule, LMN45_IZELUIMODULE_METHODS,
                         {0x2A03A99C, 0xC197, 0x40AF, {0x8B, 0x87, 0x78, 0xF3, 0x08, 0xE5, 0x6C, 0xED}})
