// The maker's user-session launcher, as the HAL service calls it: a local server created in the
// console session through the session moniker ("Session:Console!clsid:6378A557-..."), asked for
// IKesSessionLauncher, then queried for IKesSessionValues, whose first method answers named
// values of the session it runs in: "UserSID", the SID string of the session's user.
#pragma once

#include "platform/com/InterfaceMacros.h"

#define LMN45_IKESSESSIONLAUNCHER_METHODS(M)
#define LMN45_IKESSESSIONVALUES_METHODS(M) M(GetValue, (BSTR, strName, in), (BSTR*, pstrValue, out))

// What the launcher was created for; nothing of it is called after the creation.
LMN45_COM_DUAL_INTERFACE(IKesSessionLauncher, LMN45_IKESSESSIONLAUNCHER_METHODS,
                         {0xAD8DBE03, 0x8E65, 0x406E, {0x99, 0xD2, 0xB6, 0xE4, 0xE9, 0x83, 0x4A, 0xC7}})
// GetValue: "UserSID" gives the session user's SID string (a new BSTR the caller frees);
// E_INVALIDARG for another name, E_POINTER for a null out pointer.
LMN45_COM_DUAL_INTERFACE(IKesSessionValues, LMN45_IKESSESSIONVALUES_METHODS,
                         {0x19100BAB, 0x1C78, 0x4964, {0x82, 0xB0, 0xBB, 0xD8, 0x56, 0x05, 0x78, 0x38}})

inline constexpr CLSID CLSID_KesSessionLauncher = {
    0x6378A557, 0xD8FF, 0x4A2C, {0x95, 0x3F, 0x65, 0xEE, 0x36, 0x60, 0x08, 0x58}};
