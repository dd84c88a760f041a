// IZELMemMgr: named shared buffers that the caller created (name and size in bytes).
#pragma once

#include "interfaces/ZelResults.h"
#include "platform/com/InterfaceMacros.h"

#define LMN45_IZELMEMMGR_METHODS(M)                          \
  M(CreateMMFile, (BSTR, strName, in), (LONG, lReqSize, in)) \
  M(ReleaseMMFile, (BSTR, strName, in))

LMN45_COM_DUAL_INTERFACE(IZELMemMgr, LMN45_IZELMEMMGR_METHODS,
                         {0xDD4462D5, 0x8845, 0x4260, {0xAD, 0x64, 0x3F, 0x6F, 0x4D, 0x72, 0x67, 0x59}})
