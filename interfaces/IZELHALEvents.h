// IZELHALEvents: the outgoing interface of the HAL service's classes. Nothing fires or sinks an
// event on it, so it has no methods.
#pragma once

#include "platform/com/InterfaceMacros.h"

#define LMN45_IZELHALEVENTS_METHODS(M)

LMN45_COM_DUAL_INTERFACE(IZELHALEvents, LMN45_IZELHALEVENTS_METHODS,
                         {0x49297061, 0xDDA0, 0x4B33, {0xB9, 0xAE, 0xB3, 0x9F, 0x47, 0xEF, 0x85, 0x4D}})
