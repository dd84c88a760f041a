// IZELModule: an image-processing module in a chain. Control takes exactly the parameters of
// IZELHAL::Control; Configure prepares the module for the next Produce calls (the first and
// third values are ignored by the HAL's module); Produce does one unit of work on the payload.
#pragma once

#include "interfaces/ZelResults.h"
#include "platform/com/InterfaceMacros.h"

#define LMN45_IZELMODULE_METHODS(M)                                                               \
  M(Control, (LONG, lCC, in), (BSTR, strXMLIn, in), (BSTR*, pstrXMLOut, out), (VARIANT*, pvBufIn, in), \
    (VARIANT*, pvBufOut, inout))                                                                  \
  M(Configure, (LONG, lReserved1, in), (IUnknown*, modPrecursor, in), (LONG, lReserved2, in),      \
    (IUnknown*, punkCancel, in), (BSTR, strSettings, in))                                         \
  M(Produce, (IUnknown*, plData, in))

LMN45_COM_DUAL_INTERFACE(IZELModule, LMN45_IZELMODULE_METHODS,
                         {0x699829B9, 0xC68F, 0x4EC1, {0x8F, 0x14, 0x63, 0xAA, 0x81, 0x24, 0x40, 0x94}})
