#include "halsvc/tests/InstanceRegistration.h"

#include "halsvc/Registration.h"
#include "halsvc/testing/HalServiceTestSupport.h"

namespace lmn45::halsvc::testing {

HRESULT RegisterPlacedInstance(const std::wstring& windowsPath, InstanceIdentity* identity) {
  if (!PlaceInstance(windowsPath)) return E_FAIL;
  if (ParseInstanceName(windowsPath, identity) != 0) return E_INVALIDARG;
  // As -RegServer: the AppID as a plain local server's, then the class.
  HRESULT hr = RegisterAppId(*identity, false, false);
  return SUCCEEDED(hr) ? RegisterServer(*identity, false) : hr;
}

}  // namespace lmn45::halsvc::testing
