// The buffer codes of the control dispatch: raster blocks of the raster memory manager
// (ZELHAL_CC_ALLOCATE_RBLOCKS) and the client's named shared buffers that the service opens
// and closes for it (ZELHAL_CC_ALLOCATEVBUFF, ZELHAL_CC_RELEASEVBUFF).
#include "common/xml/MSXML6StoreSTL.h"
#include "halsvc/CallerAccess.h"
#include "halsvc/DriverResult.h"
#include "halsvc/ScannerControlCalls.h"
#include "platform/base/WideFormat.h"
#include "platform/memory/FileMapping.h"

namespace lmn45::halsvc {
namespace {

// Both are Win32 errors in HRESULT form: 0x50 is 80, ERROR_FILE_EXISTS, and 2 is
// ERROR_FILE_NOT_FOUND.
constexpr HRESULT kBufferAlreadyExists = static_cast<HRESULT>(0x80070050u);
constexpr HRESULT kBufferNotFound = static_cast<HRESULT>(0x80070002u);

// A last error of 0 would convert to S_OK and turn a failure into a success, so the caller's
// fallback is returned instead.
HRESULT LastErrorResult(HRESULT none) {
  DWORD error = GetLastError();
  return error == 0 ? none : HRESULT_FROM_WIN32(error);
}

const wchar_t* TextOrNull(BSTR text) { return text ? text : L"NULL"; }

}  // namespace

HRESULT CZELHALScannerBase::ControlAllocateRasterBlocks(BSTR strXMLIn, BSTR* pstrXMLOut) {
  // The previous blocks are released before new ones are requested, so a failure below does not
  // bring them back.
  m_pRasterBlocks = nullptr;
  HRESULT hr = m_pRasterBlocks.CreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_ALL);
  if (FAILED(hr)) return hr;
  MSXML6StoreSTL store;
  if (!strXMLIn || !ParseDriverDocument(store, strXMLIn)) {
    LOG_ERROR(L"ZELHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn");
    return E_INVALIDARG;
  }
  const int memSize = store.GetInt(L"/Allocate/MemSize", -1);
  const int blockSize = store.GetInt(L"/Allocate/BlockSize", -1);
  // -1 stands for a missing element. The call then succeeds with the object created but no memory
  // allocated, and pstrXMLOut stays untouched.
  if (memSize == -1 || blockSize == -1) return S_OK;
  // A block size or memory size below 1 lays out no block.
  if (memSize < 1 || blockSize < 1) {
    LOG_ERROR(L"ZELHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn");
    return E_INVALIDARG;
  }
  // The division rounds down: 1000000 bytes in blocks of 65536 give 15 blocks, and the remaining
  // 16960 bytes are not requested.
  hr = m_pRasterBlocks->raw_Allocate(static_cast<ULONGLONG>(blockSize), static_cast<ULONG>(memSize / blockSize));
  if (FAILED(hr)) return hr;
  IUnknown* buffer = nullptr;
  IVBufferName* named = nullptr;
  // Cleared so that LastErrorResult below cannot report an error left over from earlier work.
  SetLastError(ERROR_SUCCESS);
  if (SUCCEEDED(m_pRasterBlocks->raw_GetBuffer(&buffer)) && buffer)
    buffer->QueryInterface(IVBufferName::kIid, reinterpret_cast<void**>(&named));
  // QueryInterface took its own reference, so named stays valid after this release.
  if (buffer) buffer->Release();
  BSTR name = nullptr;
  if (!named || FAILED(named->raw_GetBufferName(&name))) {
    if (named) named->Release();
    LOG_ERROR(L"ZELHAL_CC_ALLOCATE_RBLOCKS failed to extract VBuffer name");
    return LastErrorResult(E_FAIL);
  }
  named->Release();
  std::wstring xml = lmn45::platform::WinFormatString(lmn45::platform::FormatLocale::C,
                                                      L"<Buffer><Name>%s</Name></Buffer>", name ? name : L"");
  SysFreeString(name);
  *pstrXMLOut = SysAllocString(xml.c_str());
  return *pstrXMLOut ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZELHALScannerBase::ControlAllocateSharedBuffer(BSTR strXMLIn) {
  HRESULT hr = E_INVALIDARG;
  MSXML6StoreSTL store;
  std::wstring name;
  // ReqSize must be present, but its value is not used: the client's existing mapping is opened,
  // not a new one created.
  if (strXMLIn && ParseDriverDocument(store, strXMLIn) && store.GetString(L"/Parameters/MMFName", name) &&
      store.GetInt(L"/Parameters/ReqSize", -1) != -1) {
    // Without this test, the assignment below would overwrite the stored handle and leave it open.
    if (m_sharedBuffers.count(name) != 0) {
      LOG_ERROR(L"ZELHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"%s\"", name.c_str());
      return kBufferAlreadyExists;
    }
    // The service opens for a client only the client's own buffers.
    const CallersMapping mapping = OpenCallersMapping(name.c_str());
    if (mapping.othersMemory) {
      LOG_ERROR(L"ZELHAL_CC_ALLOCATEVBUFF VBuffer does not belong to the caller: \"%s\"", name.c_str());
      return mapping.error;
    }
    if (!mapping.handle) {
      LOG_ERROR(L"ZELHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"%s\", Result=0x%08X", name.c_str(),
                static_cast<DWORD>(mapping.error));
      return mapping.error;
    }
    // The map now owns the handle until ControlReleaseSharedBuffer closes it.
    m_sharedBuffers[name] = mapping.handle;
    return S_OK;
  }
  LOG_ERROR(L"ZELHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
  return hr;
}

HRESULT CZELHALScannerBase::ControlReleaseSharedBuffer(BSTR strXMLIn) {
  MSXML6StoreSTL store;
  std::wstring name;
  if (strXMLIn && ParseDriverDocument(store, strXMLIn) && store.GetString(L"/Parameters/MMFName", name)) {
    auto found = m_sharedBuffers.find(name);
    if (found == m_sharedBuffers.end()) {
      LOG_ERROR(L"ZELHAL_CC_RELEASEVBUFF VBuffer not found: \"%s\"", name.c_str());
      return kBufferNotFound;
    }
    // Copied out first, because erasing the entry invalidates the iterator. Closing it ends only
    // the service's hold on the memory; the client's own handle stays valid.
    HANDLE mapping = found->second;
    m_sharedBuffers.erase(found);
    if (mapping) {
      CloseHandle(mapping);
    } else {
      LOG_WARN(L"ZELHAL_CC_RELEASEVBUFF NULL VBuffer found: %s", name.c_str());
    }
    return S_OK;
  }
  LOG_ERROR(L"ZELHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
  return E_INVALIDARG;
}

}  // namespace lmn45::halsvc
