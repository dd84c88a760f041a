// How a host of the in-process HAL finds a scanner: the present devices of the still-image
// class, each with its device key, whose values name the in-process HAL class (INPROC_CLSID),
// the scanner's HAL service class (HAL_CLSID) and the service instance (HAL_PATH); and how it
// sends a control code.
#pragma once

#include <string>
#include <vector>

#include "interfaces/IZELHAL.h"

namespace lmn45::tools {

struct HalScanner {
  std::wstring symbolicName;  // the device interface path
  std::wstring friendlyName;
  std::wstring halClsid;      // braced
  std::wstring inprocClsid;   // braced; empty until the service instance registered the device
  std::wstring serviceName;   // the service instance: HAL_PATH's file name without its extension
};

// The scanners present now, in device key order.
std::vector<HalScanner> PresentHalScanners();

// The binding document of code 14 for the scanner's service class, written as the system's
// writers write it.
std::wstring BindingDocument(const std::wstring& halClsid);

// IZELHAL::Control with an XML input (null: none), empty VARIANTs and, when output is given,
// the XML output; the HRESULT.
HRESULT HalControl(IZELHAL* hal, LONG code, const wchar_t* xml, std::wstring* output = nullptr);

}  // namespace lmn45::tools
