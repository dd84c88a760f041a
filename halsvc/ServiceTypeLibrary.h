// The service's own type library ZELHALLMN45ServiceLib (version 1.0), the library of the ten
// coclasses ZELHALLMN45_0 to _9, creatable plain or aggregated, each with IZELHAL as its default
// interface and IZELHALEvents as its default source. Their interfaces are those of the HAL
// interface libraries (imported, so described there). The build writes it as a file beside the
// service binaries; RegisterServer registers it from there.
#pragma once

#include <string>

#include "halsvc/InstanceIdentity.h"
#include "interfaces/IZELHAL.h"
#include "interfaces/IZELHALEvents.h"
#include "platform/base/Guid.h"
#include "platform/com/TypeInfo.h"

namespace lmn45::halsvc {

// {DBBEE28D-C8AA-4807-80B8-56DD10890B79}, the TLB_ID of the registration.
inline constexpr GUID LIBID_ZELHALLMN45ServiceLib = {
    0xDBBEE28D, 0xC8AA, 0x4807, {0x80, 0xB8, 0x56, 0xDD, 0x10, 0x89, 0x0B, 0x79}};
inline constexpr wchar_t kServiceTypeLibraryPath[] = L"C:\\Program Files\\Kestrelon\\LMN45\\ZELHALLMN45Service.tlb";

inline lmn45::com::LibraryInfo ServiceTypeLibrary() {
  lmn45::com::LibraryInfo library{L"ZELHALLMN45ServiceLib", LIBID_ZELHALLMN45ServiceLib, 1, 0,
                                  L"ZELHALLMN45Service 1.0 Type Library", {}};
  for (int digit = 0; digit < 10; ++digit) {
    lmn45::com::CoclassInfo coclass;
    coclass.name = std::wstring(L"ZELHAL") + kShortName + L"_" + std::to_wstring(digit);
    CLSIDFromString(kInstanceClasses[digit].clsid, &coclass.clsid);
    coclass.helpString = coclass.name + L" Class";
    coclass.flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FAGGREGATABLE;
    coclass.interfaces = {{IID_IZELHAL, IMPLTYPEFLAG_FDEFAULT},
                          {IID_IZELHALEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    library.coclasses.push_back(std::move(coclass));
  }
  return library;
}

}  // namespace lmn45::halsvc
