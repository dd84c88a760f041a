// ZELHAL_CC_EXTRACT_HELP: the maker's utility module copies a help file for the client, where
// the client's own user may read the file and write the folder. The copy is made as that user:
// the folder is the client's to change, so what the user may not read, make, replace or follow
// there (a link planted under the copy's name, another user's file in a shared folder, a folder
// swapped after the check) the copy does not either. What cannot be copied so is skipped, with a
// log line saying why; the answer is S_OK whatever was copied.
#include "common/utils/WinUtils.h"
#include "common/xml/MSXML6StoreSTL.h"
#include "halsvc/CallerAccess.h"
#include "halsvc/DriverResult.h"
#include "halsvc/ZELHALScannerBase.h"
#include "platform/fs/WinPath.h"
#include "servers/zelutils/ZELUtils.h"

namespace lmn45::halsvc {
namespace {

// Whether the calling client's user may read the help file and write the folder (both inside
// the drive tree).
bool CallerMayExtract(const std::wstring& src, const std::wstring& dst) {
  std::string hostSrc, hostDst;
  if (lmn45::platform::fs::WindowsToHostPath(src, hostSrc) != ERROR_SUCCESS ||
      lmn45::platform::fs::WindowsToHostPath(dst, hostDst) != ERROR_SUCCESS)
    return false;
  uid_t user = CallingUser();
  return UserMayReadFile(user, hostSrc) && UserMayWriteFolder(user, hostDst);
}

}  // namespace

HRESULT CZELHALScannerBase::ControlExtractHelp(BSTR strXMLIn) {
  MSXML6StoreSTL store;
  std::wstring src, dst;
  if (!strXMLIn || !ParseDriverDocument(store, strXMLIn) || !store.GetString(L"/Parameters/Src", src) ||
      !store.GetString(L"/Parameters/Dst", dst))
    return S_OK;
  if (!CallerMayExtract(src, dst)) {
    LOG_ERROR(L"ZELHAL_CC_EXTRACT_HELP refused: the caller may not read \"%s\" or write \"%s\"", src.c_str(),
              dst.c_str());
    return S_OK;
  }
  std::wstring folder;
  std::wstring module = GetCommonFilesPath(folder, new wchar_t[MAX_PATH]) ? folder + kZELUtilsFileName
                                                                           : std::wstring(kZELUtilsFileName);
  HMODULE utils = LoadLibraryW(module.c_str());
  if (!utils) return S_OK;
  auto extract = reinterpret_cast<ExtractHELPFunction>(GetProcAddress(utils, "ExtractHELP"));
  if (extract) {
    ActingAsUser caller(CallingUser());
    if (caller.Acting()) {
      extract(src.c_str(), dst.c_str());
    } else {
      LOG_ERROR(L"ZELHAL_CC_EXTRACT_HELP skipped: the service cannot take the identity of the caller's user %u",
                static_cast<unsigned>(CallingUser()));
    }
  }
  FreeLibrary(utils);
  return S_OK;
}

}  // namespace lmn45::halsvc
