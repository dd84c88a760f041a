#include "interfaces/IHardwareInterface.h"

namespace lmn45::com::interfaces {

const ::lmn45::com::InterfaceInfo& DescribeIHardwareInterface() {
  static const ::lmn45::com::InterfaceInfo info = [] {
    ::lmn45::com::InterfaceInfo made{L"IHardwareInterface", IID_IHardwareInterface, IID_IUnknown,
                                     {LMN45_IHARDWAREINTERFACE_METHODS(LMN45_HW_METHOD_INFO)}};
    for (size_t i = 0; i < made.methods.size(); ++i) made.methods[i].dispid = static_cast<DISPID>(0x60010000 + i);
    return made;
  }();
  return info;
}

}  // namespace lmn45::com::interfaces
