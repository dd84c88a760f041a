// Firmware writing: the caller's image with its description, and the built-in default.
#include <cwchar>

#include "common/trace/FuncTrace.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/FirmwareImage.h"
#include "lld/driver/ModuleLog.h"
#include "lld/driver/ModuleResources.h"
#include "lld/driver/ZELAVisionLLD.h"

namespace {

// The Size and Offset of a part in 64 bits; a missing attribute counts as -1.
int64_t AttributeOf(MSXML6StoreSTL& store, const wchar_t* name) {
  // Returns -1 for text that is missing, empty or not wholly a decimal number: "4096" gives 4096,
  // while "4096k" and "0x200" give -1. A written "-5" comes back as -5, and the callers' range
  // checks refuse it too.
  std::wstring text;
  if (!store.GetAttribute(name, text) || text.empty()) return -1;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != L'\0') return -1;
  return value;
}

// The Size (above 32) and Offset (not negative) of one part, with the failure texts.
bool ReadFirmwarePart(CLogClient& log, MSXML6StoreSTL& store, const wchar_t* part, int64_t& size, int64_t& offset) {
  // The part name completes the path, so Master is looked up at /Firmware/Master.
  const std::wstring context = std::wstring(L"/Firmware/") + part;
  if (!store.SetContext(context.c_str())) {
    LOG_ERROR_OF(log, L"WriteFirmware failed because SetContext(%s)", context.c_str());
    return false;
  }
  // The -1 of an unreadable attribute falls under the same test as a size that is too small: 32 is
  // refused and 33 passes. For the offset, 0 is valid, so only negative values fail.
  size = AttributeOf(store, L"Size");
  if (size <= 32) {
    LOG_ERROR_OF(log, L"WriteFirmware failed because GetAttribute(%s/Size)", part);
    return false;
  }
  offset = AttributeOf(store, L"Offset");
  if (offset < 0) {
    LOG_ERROR_OF(log, L"WriteFirmware failed because GetAttribute(%s/Offset)", part);
    return false;
  }
  return true;
}

}  // namespace

// Goes from the description to the parts, then to their place in the buffer, their IDs and at last
// the flashing. Nothing is sent to the device until all of these checks have passed.
DWORD CZELAVisionLLD::WriteFirmware(const BYTE* pIn, size_t stSizeIn, const wchar_t* strFirmware) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"WriteFirmware");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult, L"pIn = 0x%X, stSizeIn = %d, strFirmware = %s", TraceAddress(pIn),
                    static_cast<int>(stSizeIn), strFirmware);
  dwResult = [&]() -> DWORD {
    if (m_ulStatus != ZELLLD_STATUS_LOCKED) {
      LOG_ERROR(L"WriteFirmware failed because m_ulStatus is %d", m_ulStatus);
      return LLD_ERR_WRONG_SEQUENCE;
    }
    MSXML6StoreSTL store;
    if (!store.ParseXML(strFirmware)) {
      LOG_ERROR(L"WriteFirmware failed because ParseXML failed");
      return LLD_ERR_INVALID_XML_VALUE;
    }
    FirmwareLocation location;
    if (!ReadFirmwarePart(*this, store, L"Master", location.masterSize, location.masterOffset)) {
      return LLD_ERR_INVALID_XML_VALUE;
    }
    // The device's own slave ID decides whether a Slave part is required. If it is 0, a Slave
    // element in the description is not even read.
    if (m_uSlaveFirmwareID != 0 &&
        !ReadFirmwarePart(*this, store, L"Slave", location.slaveSize, location.slaveOffset)) {
      return LLD_ERR_INVALID_XML_VALUE;
    }
    // Has to come before the pointers below are formed, because the offsets come from the caller's
    // XML and must be checked against stSizeIn first.
    if (!FirmwareLocationIsValid(location, stSizeIn)) {
      LOG_ERROR(L"WriteFirmware failed because, buffer location check failed");
      return LLD_ERR_INVALID_XML_VALUE;
    }
    const BYTE* pbyMaster = pIn + location.masterOffset;
    // A null pointer with size 0 is how the absence of a slave image is passed on.
    const BYTE* pbySlave = location.slaveSize != 0 ? pIn + location.slaveOffset : nullptr;
    const size_t stMaster = static_cast<size_t>(location.masterSize);
    const size_t stSlave = static_cast<size_t>(location.slaveSize);
    if (!CheckFirmwareIDs(pbyMaster, stMaster, pbySlave, stSlave)) return LLD_ERR_INVALID_XML_VALUE;
    return FlashFirmwareImages(pbyMaster, stMaster, pbySlave, stSlave);
  }();
  return dwResult;
}

// Turns the outcome of the identification check into a log text. The caller gets only true or
// false, so the log is where the three failures can be told apart.
bool CZELAVisionLLD::CheckFirmwareIDs(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave,
                                      size_t stSlaveSize) {
  switch (CheckFirmwareIdentification(pbyMaster, stMasterSize, pbySlave, stSlaveSize)) {
    case FirmwareIdCheck::Ok:
      return true;
    case FirmwareIdCheck::DifferentIds:
      LOG_ERROR(L"WriteFirmware failed because, master and slave buffers have different IDs");
      return false;
    case FirmwareIdCheck::BadMasterId:
      LOG_ERROR(L"WriteFirmware failed because, master buffers has bad ID");
      return false;
    case FirmwareIdCheck::BadSlaveId:
      LOG_ERROR(L"WriteFirmware failed because, slave buffers has bad ID");
      return false;
  }
  return false;
}

DWORD CZELAVisionLLD::BuildFirmwareTrailer(const BYTE* pbyPart, size_t stPartSize, BYTE* pbyTrailer,
                                           size_t* pstCapacity) {
  // The leading :: is needed: without it the name would resolve to this member, which would call
  // itself without end.
  return ::BuildFirmwareTrailer(pbyPart, stPartSize, pbyTrailer, pstCapacity);
}

// Sends each image followed by its trailer, the master pair before the slave pair. Both trailers
// are built before the first send, so a failure to build one leaves the device untouched. Callers
// pass stSlaveSize 0 for a device without a slave.
DWORD CZELAVisionLLD::FlashFirmwareImages(const BYTE* pbyMaster, size_t stMasterSize, const BYTE* pbySlave,
                                          size_t stSlaveSize) {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"FlashFirmwareImages");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    BYTE masterTrailer[100] = {};
    BYTE slaveTrailer[100] = {};
    // Goes in as the room in the trailer array, 100 bytes, and is used afterwards as the number of
    // bytes to send.
    size_t stMasterTrailer = sizeof masterTrailer;
    size_t stSlaveTrailer = sizeof slaveTrailer;
    DWORD dwResult = BuildFirmwareTrailer(pbyMaster, stMasterSize, masterTrailer, &stMasterTrailer);
    if (dwResult != LLD_ERR_OK) return dwResult;
    if (stSlaveSize != 0) {
      dwResult = BuildFirmwareTrailer(pbySlave, stSlaveSize, slaveTrailer, &stSlaveTrailer);
      if (dwResult != LLD_ERR_OK) return dwResult;
    }
    struct Send {
      const BYTE* data;
      size_t size;
      const wchar_t* failure;
    };
    const Send sends[] = {
        {pbyMaster, stMasterSize, L"WriteFirmware failed because SendFlashRAM(MasterBuffer) failed with %d"},
        {masterTrailer, stMasterTrailer, L"WriteFirmware failed because SendFlashRAM(MasterBuffer2) failed with %d"},
        {pbySlave, stSlaveSize, L"WriteFirmware failed because SendFlashRAM(SlaveBuffer) failed with %d"},
        {slaveTrailer, stSlaveTrailer, L"WriteFirmware failed because SendFlashRAM(SlaveBuffer2) failed with %d"},
    };
    // Without a slave only the first two rows are used, and the slave rows with their null pointer
    // are never reached.
    const size_t count = stSlaveSize != 0 ? 4 : 2;
    m_AvisionScanner.m_dwCommandTimeout = m_dwFlashTimeout;
    for (size_t i = 0; i < count && dwResult == LLD_ERR_OK; ++i) {
      // SendFlashRAM takes a 32-bit length. A size of 4294967296 would turn into 0 in the cast
      // below, so it is refused first.
      if (sends[i].size > 0xFFFFFFFFu) {
        dwResult = LLD_ERR_INVALID_PARAMETER;
        break;
      }
      const DWORD size = static_cast<DWORD>(sends[i].size);
      if (!Commands().SendFlashRAM(sends[i].data, size)) {
        dwResult = m_AvisionScanner.m_dwLastError;
        LOG_ERROR(sends[i].failure, dwResult);
      }
    }
    // Reached after success and after a failed send alike, so the flash timeout does not stay in
    // force for later commands.
    m_AvisionScanner.m_dwCommandTimeout = m_dwDeviceTimeout;
    return dwResult;
  }();
  return dwResult;
}

// Writes the images built into the module if the device's version differs from the default one.
// The test is for equality only, so an older and a newer version are treated the same.
DWORD CZELAVisionLLD::WriteDefaultFirmware() {
  DWORD dwResult = LLD_ERR_OK;
  FUNC_TRACE(L"WriteDefaultFirmware");
  FUNC_TRACE_RESULT(SetReturnDword, dwResult);
  dwResult = [&]() -> DWORD {
    if (!m_pSettings->m_bCanUpdateFirmware) return LLD_ERR_NOT_IMPLEMENTED;
    if (m_pSettings->GetDefaultFirmwareVersion() == m_strFirmwareVersion) return LLD_ERR_OK;
    const BYTE* pbyMaster = nullptr;
    const BYTE* pbySlave = nullptr;
    size_t stMaster = 0, stSlave = 0;
    const HMODULE module = DriverModuleHandle();
    const bool bMaster = GetBinaryResource(module, m_uMasterFirmwareID, &pbyMaster, &stMaster);
    // A slave ID of 0 counts as found and leaves stSlave at 0, so only the master is flashed.
    const bool bSlave = m_uSlaveFirmwareID == 0 || GetBinaryResource(module, m_uSlaveFirmwareID, &pbySlave, &stSlave);
    // A missing resource is not an error: the call ends with LLD_ERR_OK and writes nothing, not
    // even the part that was found.
    if (!bMaster || !bSlave) return LLD_ERR_OK;
    return FlashFirmwareImages(pbyMaster, stMaster, pbySlave, stSlave);
  }();
  return dwResult;
}
