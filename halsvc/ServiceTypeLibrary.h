// The service's own type library ZELHALLMN45ServiceLib (version 1.0), the library of the ten
// coclasses ZELHALLMN45_0 to _9. Their interfaces are those of the HAL interface libraries, so
// it describes none of its own. The build writes it as a file beside the service binaries;
// RegisterServer registers it from there.
#pragma once

#include "platform/base/Guid.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::halsvc {

// {DBBEE28D-C8AA-4807-80B8-56DD10890B79}, the TLB_ID of the registration.
inline constexpr GUID LIBID_ZELHALLMN45ServiceLib = {
    0xDBBEE28D, 0xC8AA, 0x4807, {0x80, 0xB8, 0x56, 0xDD, 0x10, 0x89, 0x0B, 0x79}};
inline constexpr wchar_t kServiceTypeLibraryPath[] = L"C:\\Program Files\\Kestrelon\\LMN45\\ZELHALLMN45Service.tlb";

inline lmn45::com::LibraryInfo ServiceTypeLibrary() {
  return {L"ZELHALLMN45ServiceLib", LIBID_ZELHALLMN45ServiceLib, 1, 0, L"ZELHALLMN45Service 1.0 Type Library", {}};
}

}  // namespace lmn45::halsvc
