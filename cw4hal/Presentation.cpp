// GetPresentation: the pictures by which the scanning application shows the scanner: two
// 36 x 36 images out of bitmap 201 (white is transparent) and icon 202 at 48 x 48.
#include "cw4hal/CW4Ids.h"
#include "cw4hal/LMN45_Scanner.h"
#include "platform/module/Module.h"
#include "platform/resource/Resource.h"

namespace {

HICON IconOfStrip(HMODULE module, int index) {
  HBITMAP strip = static_cast<HBITMAP>(
      LoadImageW(module, MAKEINTRESOURCEW(IDB_PRESENTATION), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!strip) return nullptr;
  HICON icon = nullptr;
  HIMAGELIST list = ImageList_Create(36, 36, ILC_COLOR32 | ILC_MASK, 2, 2);
  if (list) {
    if (ImageList_AddMasked(list, strip, RGB(255, 255, 255)) >= 0) icon = ImageList_GetIcon(list, index, ILD_TRANSPARENT);
    ImageList_Destroy(list);
  }
  DeleteObject(strip);
  return icon;
}

}  // namespace

HRESULT CLMN45_Scanner::raw_GetPresentation(ULONG index, IPictureDisp** picon) {
  if (index > 2) return E_INVALIDARG;
  if (!picon) return E_POINTER;
  *picon = nullptr;
  HMODULE module = lmn45::module::ModuleFromAddress(reinterpret_cast<const void*>(&IconOfStrip));
  HICON icon = index < 2 ? IconOfStrip(module, static_cast<int>(index))
                         : static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_PRESENTATION), IMAGE_ICON, 48,
                                                         48, LR_DEFAULTCOLOR));
  if (!icon) return E_FAIL;
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof(desc);
  desc.picType = PICTYPE_ICON;
  desc.icon.hicon = icon;
  // The picture owns the icon from now on.
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(picon));
  if (FAILED(hr)) DestroyIcon(icon);
  return hr;
}
