/*
 * Decodes DIB and icon resources into ARGB images, keeps them in a process-wide table, cuts
 * bitmaps into image lists and serves picture objects over the stored images. A handle is the
 * address of its stored object but serves purely as a lookup key, so an unknown one is just not
 * found. One non-recursive mutex guards both tables, so code that holds it must not call Keep,
 * Find, Drop or ImagePixels. Pixels are copied out under that lock; a picture object keeps the
 * handle alone and asks for the pixels when its size is wanted.
 */
#include "platform/picture/Picture.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/base/WinError.h"
#include "platform/com/ComObject.h"
#include "platform/resource/Resource.h"

namespace {

struct Image {
  // Both kinds share one table; this flag keeps DeleteObject from dropping an icon and DestroyIcon
  // from dropping a bitmap.
  bool icon = false;
  int width = 0;
  int height = 0;
  // Pixel (x, y) is argb[y * width + x], laid out as 0xAARRGGBB.
  std::vector<uint32_t> argb;  // top row first
};

// Each image in the list is exactly cx by cy; ImageList_AddMasked cuts them to that size.
struct ImageList {
  int cx = 0;
  int cy = 0;
  std::vector<Image> images;
};

std::mutex g_lock;
// Built on the first call, so a call made during static initialisation still finds a constructed
// table.
std::map<HANDLE, std::unique_ptr<Image>>& Images() {
  static std::map<HANDLE, std::unique_ptr<Image>> images;
  return images;
}
std::map<HIMAGELIST, std::unique_ptr<ImageList>>& Lists() {
  static std::map<HIMAGELIST, std::unique_ptr<ImageList>> lists;
  return lists;
}

HANDLE Keep(std::unique_ptr<Image> image) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The address is read before the move, which leaves image null.
  HANDLE handle = image.get();
  Images()[handle] = std::move(image);
  return handle;
}

bool Find(HANDLE handle, bool icon, Image* copy) {
  // The copy is made under the lock, so the caller can go on with its pixels even if the handle is
  // destroyed meanwhile.
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Images().find(handle);
  if (it == Images().end() || it->second->icon != icon) return false;
  *copy = *it->second;
  return true;
}

bool Drop(HANDLE handle, bool icon) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Images().find(handle);
  // A second destroy of the same handle, or one of the wrong kind, ends here and frees nothing.
  if (it == Images().end() || it->second->icon != icon) return false;
  Images().erase(it);
  return true;
}

// The top byte is widened to unsigned before its shift, since as an int it could run into the sign
// bit.
uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A DIB (BITMAPINFOHEADER, then rows) of 24 or 32 bits; bottom-up unless the height is negative.
std::unique_ptr<Image> ParseDib(const BYTE* data, size_t size, bool icon, int rowsOfImage) {
  // The length is tested first, so the header's own size field is read only when 40 bytes are
  // there.
  if (size < 40 || Le32(data) < 40) return nullptr;
  uint32_t header = Le32(data);
  int32_t width = static_cast<int32_t>(Le32(data + 4));
  int32_t height = static_cast<int32_t>(Le32(data + 8));
  uint16_t bits = Le16(data + 14);
  // Offset 16 is the compression field; only 0 (uncompressed) is taken.
  if (width <= 0 || height == 0 || (bits != 24 && bits != 32) || Le32(data + 16) != 0) return nullptr;
  bool topDown = height < 0;
  int rows = topDown ? -height : height;
  // For example, a 32 by 32 icon has a header height of 64; the cut to 32 rows leaves the colour
  // rows, which are stored before the mask.
  if (rowsOfImage > 0 && rowsOfImage < rows) rows = rowsOfImage;  // an icon's DIB counts its mask too
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The pixels are taken to start right after the header; a resource too short for its rows is
  // refused before any pixel memory is allocated.
  if (header + stride * static_cast<size_t>(rows) > size) return nullptr;
  auto image = std::make_unique<Image>();
  image->icon = icon;
  image->width = width;
  image->height = rows;
  image->argb.resize(static_cast<size_t>(width) * rows);
  for (int y = 0; y < rows; ++y) {
    // y counts from the top of the image, so with 32 bottom-up rows y = 0 reads stored row 31.
    const BYTE* row = data + header + stride * static_cast<size_t>(topDown ? y : rows - 1 - y);
    for (int x = 0; x < width; ++x) {
      const BYTE* px = row + static_cast<size_t>(x) * (bits / 8);
      // 24-bit pixels carry no alpha and become opaque; 32-bit ones keep the alpha they have, even
      // 0.
      uint32_t alpha = bits == 32 ? px[3] : 0xFF;
      image->argb[static_cast<size_t>(y) * width + x] = (alpha << 24) | (px[2] << 16) | (px[1] << 8) | px[0];
    }
  }
  return image;
}

// An icon file: the entry of size cx (else the first), whose image is a 32-bit DIB.
std::unique_ptr<Image> ParseIconFile(const BYTE* data, size_t size, int cx) {
  // The file starts with 6 bytes (type 1 for icons at offset 2, the count at offset 4), followed
  // by one 16-byte entry per image.
  if (size < 6 || Le16(data + 2) != 1) return nullptr;
  uint16_t count = Le16(data + 4);
  if (size < 6 + 16u * count || count == 0) return nullptr;
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    // The width is a single byte, in which 0 stands for 256. If several entries have the asked
    // width, the last one wins.
    int w = data[6 + 16 * i] ? data[6 + 16 * i] : 256;
    if (w == cx) chosen = i;
  }
  const BYTE* entry = data + 6 + 16 * chosen;
  uint32_t length = Le32(entry + 8);
  uint32_t offset = Le32(entry + 12);
  int w = entry[0] ? entry[0] : 256;
  // Subtracting after the first test avoids the 32-bit wrap that offset + length could have.
  if (offset > size || length > size - offset) return nullptr;
  // The entry's height limits the rows, which cuts off the mask; a height byte of 0 falls back to
  // the width.
  return ParseDib(data + offset, length, true, entry[1] ? entry[1] : w);
}

// Both interfaces derive from IUnknown. Asking for IUnknown gives the IPicture side, so the object
// has one identity, and the two sides share one reference count.
class PictureObject final : public lmn45::com::RefCounted<IPicture>, public IPictureDisp {
 public:
  PictureObject(const PICTDESC& desc, bool own) : m_desc(desc), m_own(own) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPicture)) {
      *ppv = static_cast<IPicture*>(this);
    } else if (IsEqualGUID(riid, IID_IPictureDisp) || IsEqualGUID(riid, IID_IDispatch)) {
      *ppv = static_cast<IPictureDisp*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return RefCounted<IPicture>::AddRef(); }
  ULONG Release() override { return RefCounted<IPicture>::Release(); }

  HRESULT get_Handle(OLE_HANDLE* pHandle) override {
    if (!pHandle) return E_POINTER;
    *pHandle = static_cast<OLE_HANDLE>(reinterpret_cast<ULONG_PTR>(Handle()));
    return S_OK;
  }
  HRESULT get_hPal(OLE_HANDLE* phPal) override {
    if (!phPal) return E_POINTER;
    *phPal = 0;
    return S_OK;
  }
  HRESULT get_Type(SHORT* pType) override {
    if (!pType) return E_POINTER;
    *pType = static_cast<SHORT>(m_desc.picType);
    return S_OK;
  }
  HRESULT get_Width(OLE_XSIZE_HIMETRIC* pWidth) override { return Extent(pWidth, true); }
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* pHeight) override { return Extent(pHeight, false); }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo) *pctinfo = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  ~PictureObject() override {
    if (!m_own) return;
    if (m_desc.picType == PICTYPE_ICON) DestroyIcon(m_desc.icon.hicon);
    if (m_desc.picType == PICTYPE_BITMAP) DeleteObject(m_desc.bmp.hbitmap);
  }
  HANDLE Handle() const {
    // The union member to read follows from picType; OleCreatePictureIndirect admits icons and
    // bitmaps only.
    return m_desc.picType == PICTYPE_ICON ? static_cast<HANDLE>(m_desc.icon.hicon)
                                          : static_cast<HANDLE>(m_desc.bmp.hbitmap);
  }
  // Sizes in 0.01 mm at 96 dots per inch.
  HRESULT Extent(LONG* out, bool width) {
    if (!out) return E_POINTER;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    // The size is looked up at each call, so it fails once the handle has been destroyed.
    if (!lmn45::picture::ImagePixels(Handle(), &w, &h, &pixels)) return E_FAIL;
    *out = static_cast<LONG>((width ? w : h) * 2540 / 96);
    return S_OK;
  }

  PICTDESC m_desc;
  bool m_own;
};

}  // namespace

// The height and the load flags are ignored, and cx matters for icons only. The caller owns the
// returned handle and ends it with DeleteObject or DestroyIcon.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int, UINT) {
  LPCWSTR resourceType = type == IMAGE_BITMAP ? RT_BITMAP : MAKEINTRESOURCEW(14);
  if (type != IMAGE_BITMAP && type != IMAGE_ICON) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HRSRC found = FindResourceW(static_cast<HMODULE>(hInst), name, resourceType);
  if (!found) return nullptr;
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(static_cast<HMODULE>(hInst), found)));
  DWORD size = SizeofResource(static_cast<HMODULE>(hInst), found);
  std::unique_ptr<Image> image = type == IMAGE_BITMAP ? ParseDib(data, size, false, 0) : ParseIconFile(data, size, cx);
  if (!image) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return Keep(std::move(image));
}

BOOL DeleteObject(HGDIOBJ ho) { return Drop(ho, false) ? TRUE : FALSE; }
BOOL DestroyIcon(HICON hIcon) { return Drop(hIcon, true) ? TRUE : FALSE; }

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto list = std::make_unique<ImageList>();
  list->cx = cx;
  list->cy = cy;
  std::lock_guard<std::mutex> guard(g_lock);
  HIMAGELIST handle = reinterpret_cast<HIMAGELIST>(list.get());
  Lists()[handle] = std::move(list);
  return handle;
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask) {
  Image bitmap;
  // Find takes g_lock itself, so it has to run before the guard below.
  if (!Find(hbmImage, false, &bitmap)) return -1;
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Lists().find(himl);
  if (it == Lists().end()) return -1;
  ImageList& list = *it->second;
  if (bitmap.height < list.cy || bitmap.width < list.cx) return -1;
  int first = static_cast<int>(list.images.size());
  // A COLORREF has red in its low byte, the pixels have blue there: RGB(255, 0, 128) is 0x8000FF
  // and becomes 0xFF0080.
  uint32_t mask = ((crMask & 0xFF) << 16) | (crMask & 0xFF00) | ((crMask >> 16) & 0xFF);
  // Only whole steps count: a bitmap 50 wide and a list width of 16 give images at 0, 16 and 32,
  // and the last 2 columns are dropped.
  for (int left = 0; left + list.cx <= bitmap.width; left += list.cx) {
    Image image;
    image.icon = true;
    image.width = list.cx;
    image.height = list.cy;
    for (int y = 0; y < list.cy; ++y) {
      for (int x = 0; x < list.cx; ++x) {
        uint32_t px = bitmap.argb[static_cast<size_t>(y) * bitmap.width + left + x];
        // The bitmap's own alpha plays no part. A masked pixel keeps its colour under alpha 0, so
        // that ImageList_GetIcon can still show it opaque.
        image.argb.push_back((px & 0xFFFFFF) == mask ? (px & 0xFFFFFF) : (px | 0xFF000000u));
      }
    }
    list.images.push_back(std::move(image));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST himl) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Lists().find(himl);
  return it == Lists().end() ? 0 : static_cast<int>(it->second->images.size());
}

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags) {
  std::unique_ptr<Image> icon;
  {
    // The inner block ends the lock before Keep takes it again.
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = Lists().find(himl);
    if (it == Lists().end() || i < 0 || i >= static_cast<int>(it->second->images.size())) return nullptr;
    icon = std::make_unique<Image>(it->second->images[static_cast<size_t>(i)]);
  }
  // Only the copy is changed; the list's image keeps its transparent pixels for later calls.
  if (!(flags & ILD_TRANSPARENT))
    for (uint32_t& px : icon->argb) px |= 0xFF000000u;
  return static_cast<HICON>(Keep(std::move(icon)));
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Icons made from the list are images of their own and outlive it.
  return Lists().erase(himl) ? TRUE : FALSE;
}

HRESULT OleCreatePictureIndirect(PICTDESC* lpPictDesc, REFIID riid, BOOL fOwn, LPVOID* lplpvObj) {
  if (!lplpvObj) return E_POINTER;
  *lplpvObj = nullptr;
  if (!lpPictDesc || lpPictDesc->cbSizeofstruct < sizeof(UINT) * 2 ||
      (lpPictDesc->picType != PICTYPE_ICON && lpPictDesc->picType != PICTYPE_BITMAP))
    return E_INVALIDARG;
  auto* object = new (std::nothrow) PictureObject(*lpPictDesc, fOwn != FALSE);
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, lplpvObj);
  // Gives up the creator's reference; after a successful query the caller's own reference keeps
  // the object.
  object->Release();
  return hr;
}

namespace lmn45::picture {

bool ImagePixels(HANDLE image, int* width, int* height, std::vector<uint32_t>* argb) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Images().find(image);
  if (it == Images().end()) return false;
  *width = it->second->width;
  *height = it->second->height;
  *argb = it->second->argb;
  return true;
}

int LiveImages() {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<int>(Images().size());
}

}  // namespace lmn45::picture
