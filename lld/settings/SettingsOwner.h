// What the settings object asks of the driver object that owns it: the module's XML resources,
// the notice that the supported store has its device data, and the command framing in use.
#pragma once

#include "platform/base/Bstr.h"
#include "platform/base/WinTypes.h"

class MSXML6StoreBSTR;

class CScannerSettingsOwner {
 public:
  virtual ~CScannerSettingsOwner() = default;
  // The module's XML resource id as text (BOM-checked); false leaves out untouched.
  virtual bool GetXMLfromResources(BSTR* out, UINT id) = 0;
  // Receives the supported store once the device data is written in.
  virtual void SupportedSettingsApplied(MSXML6StoreBSTR* store) = 0;
  // The value the driver gives m_bNewProtocol of its command object.
  virtual bool GetUseNewProtocol() = 0;
};
