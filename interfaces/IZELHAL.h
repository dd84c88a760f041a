// IZELHAL: the scanner's HAL (lock, unlock, control, read). The control word and the values
// that travel through Control are the HAL control codes'; pstrXMLOut, pvBufIn and pvBufOut are
// never null (E_FAIL otherwise). Read needs the caller's lock.
#pragma once

#include "interfaces/ZelResults.h"
#include "platform/com/InterfaceMacros.h"

#define LMN45_IZELHAL_METHODS(M)                                                                  \
  M(LockScanner, (LONG, lPID, in), (LONG*, lpStatus, out), (DWORD, dwTimeout, in))               \
  M(UnlockScanner, (LONG*, lpStatus, out))                                                        \
  M(Control, (LONG, lCC, in), (BSTR, strXMLIn, in), (BSTR*, pstrXMLOut, out), (VARIANT*, pvBufIn, in), \
    (VARIANT*, pvBufOut, inout))                                                                  \
  M(Read, (BSTR, strMMRasterName, in), (BSTR, strMMMetaData, in), (LONG, lSessionBoundary, in))

LMN45_COM_DUAL_INTERFACE(IZELHAL, LMN45_IZELHAL_METHODS,
                         {0x7844D642, 0x12BB, 0x435B, {0xB1, 0x10, 0x63, 0x6E, 0xBA, 0x93, 0xD7, 0x06}})
