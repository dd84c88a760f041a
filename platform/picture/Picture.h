// Pictures: bitmaps and icons from a module's resources (LoadImageW), masked image lists
// (ImageList_*) and the picture object (OleCreatePictureIndirect: IPicture and IPictureDisp).
// A bitmap resource (RT_BITMAP) is a device-independent bitmap without file header: a
// BITMAPINFOHEADER and bottom-up rows of 24-bit pixels padded to 4 bytes. An icon resource
// (RT_GROUP_ICON) is an icon file; LoadImageW takes its entry of the asked size (else the
// first), 32-bit with alpha. Images are kept as 32-bit ARGB pixels, top row first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

typedef struct HBITMAP__* HBITMAP;
typedef struct HICON__* HICON;
typedef struct HIMAGELIST__* HIMAGELIST;
typedef HANDLE HGDIOBJ;
typedef DWORD COLORREF;
typedef UINT OLE_HANDLE;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

#define IMAGE_BITMAP 0u
#define IMAGE_ICON 1u
#define LR_DEFAULTCOLOR 0x0000u
#define LR_CREATEDIBSECTION 0x2000u

#define ILC_MASK 0x0001u
#define ILC_COLOR32 0x0020u
#define ILD_NORMAL 0x0000u
#define ILD_TRANSPARENT 0x0001u

#define PICTYPE_UNINITIALIZED ((SHORT)-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1
#define PICTYPE_ICON 3

struct PICTDESC {
  UINT cbSizeofstruct;
  UINT picType;
  union {
    struct {
      HBITMAP hbitmap;
      HANDLE hpal;
    } bmp;
    struct {
      HICON hicon;
    } icon;
  };
};

struct IPicture : IUnknown {
  static constexpr IID kIid = {0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
  virtual HRESULT get_Handle(OLE_HANDLE* pHandle) = 0;
  virtual HRESULT get_hPal(OLE_HANDLE* phPal) = 0;
  virtual HRESULT get_Type(SHORT* pType) = 0;
  virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* pWidth) = 0;
  virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* pHeight) = 0;

 protected:
  ~IPicture() = default;
};

struct IPictureDisp : IDispatch {
  static constexpr IID kIid = {0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

 protected:
  ~IPictureDisp() = default;
};

inline constexpr IID IID_IPicture = IPicture::kIid;
inline constexpr IID IID_IPictureDisp = IPictureDisp::kIid;

extern "C" {

HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
BOOL DeleteObject(HGDIOBJ ho);
BOOL DestroyIcon(HICON hIcon);

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
// Adds the bitmap's images (its width in steps of the list's width); pixels of the mask colour
// become transparent. The index of the first image added, or -1.
int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
int ImageList_GetImageCount(HIMAGELIST himl);
// A new icon of image i, its transparent pixels transparent with ILD_TRANSPARENT.
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
BOOL ImageList_Destroy(HIMAGELIST himl);

// The picture object over an icon or bitmap; with fOwn it destroys the handle when it goes.
HRESULT OleCreatePictureIndirect(PICTDESC* lpPictDesc, REFIID riid, BOOL fOwn, LPVOID* lplpvObj);

}  // extern "C"

namespace lmn45::picture {

// The pixels of a bitmap or icon handle (false for an unknown handle).
bool ImagePixels(HANDLE image, int* width, int* height, std::vector<uint32_t>* argb);
// How many bitmaps and icons are alive (for tests of ownership).
int LiveImages();

}  // namespace lmn45::picture
