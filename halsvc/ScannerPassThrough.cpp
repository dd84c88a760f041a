// ZELHAL_CC_PASS_THROUGH: a raw scanner command handed to the driver. The input string starts
// with the header "0x%08X 0x%08X 0x%08X " (direction, command, length); direction 1 reads
// length bytes from the scanner into a byte array in pvBufOut, cut to what the driver gave.
#include <cwchar>

#include "halsvc/DriverCalls.h"
#include "halsvc/ScannerControlCalls.h"
#include "interfaces/ZelResults.h"
#include "lld/driver/DriverCodes.h"
#include "lld/transport/protocol/AvisionCommands.h"

namespace lmn45::halsvc {
namespace {

constexpr DWORD kDirectionIn = 1;

// The bytes of the output array that the driver gave: the size it reported, at most the
// array's length. A failing driver that left the size at the length gave none.
size_t DeliveredBytes(BOOL ok, size_t reported, size_t length) {
  if (reported > length) return length;
  return ok || reported < length ? reported : 0;
}

}  // namespace

HRESULT CZELHALScannerBase::ControlPassThrough(BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn,
                                               VARIANT* pvBufOut) {
  BYTE* in = nullptr;
  size_t inSize = 0;
  if (!HasDriver() || !ByteArrayArgument(pvBufIn, &in, &inSize)) return E_FAIL;
  unsigned int direction = 0, command = 0, length = 0;
  if (!strXMLIn ||
      std::swscanf(strXMLIn, L"0x%08X 0x%08X 0x%08X ", &direction, &command, &length) < 3)
    return ZELHAL_RESULT_LLD_FAILED;
  SAFEARRAY* out = nullptr;
  if (direction == kDirectionIn) {
    // The client's length sizes the array: no more than one scanner command can read.
    if (length > AV_MAX_DATA_LENGTH) {
      LOG_ERROR(L"ZELHAL_CC_PASS_THROUGH length 0x%08X is more than one scanner command transfers", length);
      return E_INVALIDARG;
    }
    out = SafeArrayCreateVector(VT_UI1, 0, length);
    if (!out) return E_OUTOFMEMORY;
    out->fFeatures |= FADF_FIXEDSIZE;
    VariantClear(pvBufOut);
    pvBufOut->vt = VT_ARRAY | VT_UI1;
    pvBufOut->parray = out;
  }
  size_t outSize = out ? length : 0;
  std::wstring result;
  DriverCallScope oneAtATime(ZELLLD_CC_PASS_THROUGH);
  BOOL ok = CallLLDControl(m_pControl, DeviceHandleOf(m_hDevice), ZELLLD_CC_PASS_THROUGH, strXMLIn, pstrXMLOut, in,
                           inSize, out ? static_cast<BYTE*>(out->pvData) : nullptr, &outSize, &result);
  if (out) out->rgsabound[0].cElements = static_cast<ULONG>(DeliveredBytes(ok, outSize, length));
  if (!ok) {
    LOG_ERROR(L"ZELHAL_CC_PASS_THROUGH Failed: \"%s\"", result.empty() ? L"NULL" : result.c_str());
    return ZELHAL_RESULT_LLD_FAILED;
  }
  LOG_DATA_INFO(L"ZELHAL_CC_PASS_THROUGH: \"%s\"", *pstrXMLOut ? *pstrXMLOut : L"");
  return S_OK;
}

}  // namespace lmn45::halsvc
