// The raster memory manager's classes and interfaces, as the HAL service and the in-process HAL
// call them: named shared buffers (VBuffer), raster blocks over one buffer (RasterBlocks), the
// description of one block (RasterBlock Descriptor), the reserve interface of RasterBlocks,
// and the cancel check that the host of a module chain gives.
//
// The interfaces are dual and called through their vtables: the slots after IDispatch's seven
// methods are in the manager's order. A slot that no caller of this suite needs is a
// placeholder (E_NOTIMPL) or a read-back of our own, so that the called slots stay where they
// are. Byte counts of buffers and blocks are 64-bit; descriptor properties and boundary codes
// are 32-bit (DescriptorCoding.h gives their coding). Every method answers an HRESULT and
// throws nothing; the wrappers beside the raw_ methods raise a failing one as _com_error.
#pragma once

#include <string>

#include "platform/base/Bstr.h"
#include "platform/com/Com.h"

#ifndef E_BOUNDS
#define E_BOUNDS ((HRESULT)0x8000000Bu)
#endif

// {C289EC9A-8AE8-4068-8DF3-D45BE383F8FD}
inline constexpr CLSID CLSID_VBuffer = {0xC289EC9A, 0x8AE8, 0x4068, {0x8D, 0xF3, 0xD4, 0x5B, 0xE3, 0x83, 0xF8, 0xFD}};
// {8B4AE5ED-4BC2-4F21-8BCC-75B66F8F954F}
inline constexpr CLSID CLSID_RasterBlocks = {
    0x8B4AE5ED, 0x4BC2, 0x4F21, {0x8B, 0xCC, 0x75, 0xB6, 0x6F, 0x8F, 0x95, 0x4F}};
// {1760550B-E0AB-45DD-89F8-CC018A39AB61}
inline constexpr CLSID CLSID_RasterBlockDescriptor = {
    0x1760550B, 0xE0AB, 0x45DD, {0x89, 0xF8, 0xCC, 0x01, 0x8A, 0x39, 0xAB, 0x61}};

// A named shared buffer: a named file mapping whose data area holds bytes 0..size-1.
struct IVBuffer : IDispatch {
  // {9CE93572-5035-42B7-8CA1-167896CFF395}
  static constexpr IID kIid = {0x9CE93572, 0x5035, 0x42B7, {0x8C, 0xA1, 0x16, 0x78, 0x96, 0xCF, 0xF3, 0x95}};

  // Wrappers.
  std::wstring GetName() {
    CComBSTR name;
    lmn45::com::CheckResult(raw_GetName(&name));
    return std::wstring(name.View());
  }
  void Open(const wchar_t* name) {
    CComBSTR text(name);
    lmn45::com::CheckResult(raw_Open(text));
  }
  void Create(ULONGLONG byteSize, const wchar_t* name) {
    CComBSTR text(name);
    lmn45::com::CheckResult(raw_Create(byteSize, text));
  }
  BYTE* Map(ULONGLONG offset, ULONGLONG byteCount) {
    BYTE* data = nullptr;
    lmn45::com::CheckResult(raw_Map(offset, byteCount, &data));
    return data;
  }
  void Unmap(BYTE* data) { lmn45::com::CheckResult(raw_Unmap(data)); }
  ULONGLONG GetSize() {
    ULONGLONG size = 0;
    lmn45::com::CheckResult(raw_GetSize(&size));
    return size;
  }

  // 7: the buffer's name (a new BSTR, freed by the caller); E_UNEXPECTED when none is held.
  virtual HRESULT raw_GetName(BSTR* name) = 0;
  // 8: holds the existing buffer of the name (another process's or this one's).
  virtual HRESULT raw_Open(BSTR name) = 0;
  // 9: creates the buffer (or joins an existing one of the name, keeping its size).
  virtual HRESULT raw_Create(ULONGLONG byteSize, BSTR name) = 0;
  // 10: lets the buffer go (its views stay valid until unmapped).
  virtual HRESULT raw_Close() = 0;
  // 11: a pointer to bytes offset..offset+byteCount-1 of the data area; E_BOUNDS past its end.
  virtual HRESULT raw_Map(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) = 0;
  // 12: ends a pointer that Map gave; E_INVALIDARG for any other.
  virtual HRESULT raw_Unmap(BYTE* data) = 0;
  // 13: the data area's size in bytes.
  virtual HRESULT raw_GetSize(ULONGLONG* byteSize) = 0;

 protected:
  ~IVBuffer() = default;
};

// The second face of a VBuffer, through which the HAL service reads a buffer's name.
struct IVBufferName : IDispatch {
  // {27A951DB-DDA0-4EC8-9CA7-B5A1D444897D}
  static constexpr IID kIid = {0x27A951DB, 0xDDA0, 0x4EC8, {0x9C, 0xA7, 0xB5, 0xA1, 0xD4, 0x44, 0x89, 0x7D}};

  // Wrapper.
  std::wstring GetBufferName() {
    CComBSTR name;
    lmn45::com::CheckResult(raw_GetBufferName(&name));
    return std::wstring(name.View());
  }

  virtual HRESULT raw_Unused7() = 0;
  virtual HRESULT raw_Unused8() = 0;
  virtual HRESULT raw_Unused9() = 0;
  virtual HRESULT raw_Unused10() = 0;
  virtual HRESULT raw_Unused11() = 0;
  virtual HRESULT raw_Unused12() = 0;
  virtual HRESULT raw_Unused13() = 0;
  virtual HRESULT raw_Unused14() = 0;
  virtual HRESULT raw_Unused15() = 0;
  virtual HRESULT raw_Unused16() = 0;
  // 17: the buffer's name, as IVBuffer's slot 7.
  virtual HRESULT raw_GetBufferName(BSTR* name) = 0;

 protected:
  ~IVBufferName() = default;
};

// Blocks over one VBuffer. The block table and the current block live in the buffer itself,
// so every RasterBlocks object over the same buffer, in any process, sees the same blocks.
struct IRasterBlocks : IDispatch {
  // {2F15DFE8-4E39-42D9-9EEA-9B3E2811EF50}
  static constexpr IID kIid = {0x2F15DFE8, 0x4E39, 0x42D9, {0x9E, 0xEA, 0x9B, 0x3E, 0x28, 0x11, 0xEF, 0x50}};

  // Wrappers; FirstBlock and NextBlock answer S_OK or S_FALSE.
  void Allocate(ULONGLONG blockSize, ULONG blockCount) { lmn45::com::CheckResult(raw_Allocate(blockSize, blockCount)); }
  HRESULT FirstBlock() { return lmn45::com::CheckResult(raw_FirstBlock()); }
  HRESULT NextBlock() { return lmn45::com::CheckResult(raw_NextBlock()); }
  BYTE* MapBlock(ULONGLONG offset, ULONGLONG byteCount) {
    BYTE* data = nullptr;
    lmn45::com::CheckResult(raw_MapBlock(offset, byteCount, &data));
    return data;
  }
  void UnmapBlock(BYTE* data) { lmn45::com::CheckResult(raw_UnmapBlock(data)); }
  IUnknownPtr GetBuffer() {
    IUnknown* buffer = nullptr;
    lmn45::com::CheckResult(raw_GetBuffer(&buffer));
    return IUnknownPtr(buffer, false);
  }
  void AttachBuffer(IUnknown* buffer) { lmn45::com::CheckResult(raw_AttachBuffer(buffer)); }
  ULONGLONG GetCapacity() {
    ULONGLONG bytes = 0;
    lmn45::com::CheckResult(raw_GetCapacity(&bytes));
    return bytes;
  }
  ULONGLONG GetFilled() {
    ULONGLONG bytes = 0;
    lmn45::com::CheckResult(raw_GetFilled(&bytes));
    return bytes;
  }
  void SetFilled(ULONGLONG byteCount) { lmn45::com::CheckResult(raw_SetFilled(byteCount)); }
  void SetBoundary(LONG code) { lmn45::com::CheckResult(raw_SetBoundary(code)); }
  void SetFrontBackground(BYTE* data, ULONG byteCount) {
    lmn45::com::CheckResult(raw_SetFrontBackground(data, byteCount));
  }
  void SetBackBackground(BYTE* data, ULONG byteCount) {
    lmn45::com::CheckResult(raw_SetBackBackground(data, byteCount));
  }

  // 7: lays out blockCount blocks of blockSize bytes from the start of the buffer (a buffer of
  // a fresh name and the needed size is created first when none is attached). Replaces any
  // earlier blocks; no block is current afterwards.
  virtual HRESULT raw_Allocate(ULONGLONG blockSize, ULONG blockCount) = 0;
  // 8: how many blocks there are.
  virtual HRESULT raw_GetBlockCount(ULONG* blockCount) = 0;
  // 9: makes block 0 current: S_OK, or S_FALSE when there is none.
  virtual HRESULT raw_FirstBlock() = 0;
  // 10: makes the next block current: S_OK, or S_FALSE (nothing moves) after the last.
  virtual HRESULT raw_NextBlock() = 0;
  // 11: the current block's index (E_UNEXPECTED before the first block).
  virtual HRESULT raw_GetCurrentBlock(ULONG* index) = 0;
  // 12: a pointer to bytes offset..offset+byteCount-1 of the current block (null and E_BOUNDS
  // past its capacity).
  virtual HRESULT raw_MapBlock(ULONGLONG offset, ULONGLONG byteCount, BYTE** data) = 0;
  // 13: ends a pointer that MapBlock gave.
  virtual HRESULT raw_UnmapBlock(BYTE* data) = 0;
  // 14: the attached buffer (answers IVBuffer and IVBufferName).
  virtual HRESULT raw_GetBuffer(IUnknown** buffer) = 0;
  // 15: attaches a VBuffer of this manager; blocks already laid out in it are kept.
  virtual HRESULT raw_AttachBuffer(IUnknown* buffer) = 0;
  // 16: the current block's capacity in bytes.
  virtual HRESULT raw_GetCapacity(ULONGLONG* byteCount) = 0;
  // 17, 18: the current block's filled byte count (at most its capacity).
  virtual HRESULT raw_GetFilled(ULONGLONG* byteCount) = 0;
  virtual HRESULT raw_SetFilled(ULONGLONG byteCount) = 0;
  // 19, 20: the current block's boundary code (0xFFFFFFFF until set; 6 ends the job).
  virtual HRESULT raw_GetBoundary(LONG* code) = 0;
  virtual HRESULT raw_SetBoundary(LONG code) = 0;
  virtual HRESULT raw_Unused21() = 0;
  virtual HRESULT raw_Unused22() = 0;
  // 23, 24: the front side's background data (a copy is kept by this object; the pointer that
  // 24 answers stays valid until the next 23 or the object's end).
  virtual HRESULT raw_SetFrontBackground(BYTE* data, ULONG byteCount) = 0;
  virtual HRESULT raw_GetFrontBackground(BYTE** data, ULONG* byteCount) = 0;
  virtual HRESULT raw_Unused25() = 0;
  // 26, 27: the same for the back side.
  virtual HRESULT raw_SetBackBackground(BYTE* data, ULONG byteCount) = 0;
  virtual HRESULT raw_GetBackBackground(BYTE** data, ULONG* byteCount) = 0;

 protected:
  ~IRasterBlocks() = default;
};

// The description of one raster block: 32-bit properties, each put at an even slot with its
// get just before it, a copy of another descriptor's properties, and the page's metadata XML.
struct IRasterBlockDescriptor : IDispatch {
  // {74C40AE0-274B-49AF-99BA-F3DFCC744A8D}
  static constexpr IID kIid = {0x74C40AE0, 0x274B, 0x49AF, {0x99, 0xBA, 0xF3, 0xDF, 0xCC, 0x74, 0x4A, 0x8D}};

  virtual HRESULT raw_GetCompression(LONG* value) = 0;  // 7
  virtual HRESULT raw_PutCompression(LONG value) = 0;   // 8
  virtual HRESULT raw_GetPixels(LONG* value) = 0;
  virtual HRESULT raw_PutPixels(LONG value) = 0;  // 10
  virtual HRESULT raw_GetInterleave(LONG* value) = 0;
  virtual HRESULT raw_PutInterleave(LONG value) = 0;  // 12
  virtual HRESULT raw_GetAlignment(LONG* value) = 0;
  virtual HRESULT raw_PutAlignment(LONG value) = 0;  // 14
  virtual HRESULT raw_GetLineOrder(LONG* value) = 0;
  virtual HRESULT raw_PutLineOrder(LONG value) = 0;  // 16
  virtual HRESULT raw_GetPixelOrder(LONG* value) = 0;
  virtual HRESULT raw_PutPixelOrder(LONG value) = 0;  // 18
  virtual HRESULT raw_GetPixelGender(LONG* value) = 0;
  virtual HRESULT raw_PutPixelGender(LONG value) = 0;  // 20
  virtual HRESULT raw_GetBitOrder(LONG* value) = 0;
  virtual HRESULT raw_PutBitOrder(LONG value) = 0;  // 22
  virtual HRESULT raw_GetBytesPerLine(LONG* value) = 0;
  virtual HRESULT raw_PutBytesPerLine(LONG value) = 0;  // 24
  virtual HRESULT raw_GetPage(LONG* value) = 0;
  virtual HRESULT raw_PutPage(LONG value) = 0;  // 26
  virtual HRESULT raw_GetImage(LONG* value) = 0;
  virtual HRESULT raw_PutImage(LONG value) = 0;  // 28
  virtual HRESULT raw_GetSide(LONG* value) = 0;
  virtual HRESULT raw_PutSide(LONG value) = 0;  // 30
  virtual HRESULT raw_GetLineOffset(LONG* value) = 0;
  virtual HRESULT raw_PutLineOffset(LONG value) = 0;  // 32
  virtual HRESULT raw_GetNumberOfLines(LONG* value) = 0;
  virtual HRESULT raw_PutNumberOfLines(LONG value) = 0;  // 34
  virtual HRESULT raw_GetLeft(LONG* value) = 0;
  virtual HRESULT raw_PutLeft(LONG value) = 0;  // 36
  virtual HRESULT raw_GetTop(LONG* value) = 0;
  virtual HRESULT raw_PutTop(LONG value) = 0;  // 38
  virtual HRESULT raw_GetWidth(LONG* value) = 0;
  virtual HRESULT raw_PutWidth(LONG value) = 0;  // 40
  virtual HRESULT raw_GetLength(LONG* value) = 0;
  virtual HRESULT raw_PutLength(LONG value) = 0;  // 42
  virtual HRESULT raw_GetXResolution(LONG* value) = 0;
  virtual HRESULT raw_PutXResolution(LONG value) = 0;  // 44
  virtual HRESULT raw_GetYResolution(LONG* value) = 0;
  virtual HRESULT raw_PutYResolution(LONG value) = 0;  // 46
  virtual HRESULT raw_GetErrorCode(LONG* value) = 0;
  virtual HRESULT raw_PutErrorCode(LONG value) = 0;  // 48
  virtual HRESULT raw_GetBoundaryCode(LONG* value) = 0;
  virtual HRESULT raw_PutBoundaryCode(LONG value) = 0;  // 50
  virtual HRESULT raw_Unused51() = 0;
  // 52: takes every property of another descriptor (its IRasterBlockDescriptor).
  virtual HRESULT raw_CopyFrom(IUnknown* source) = 0;
  virtual HRESULT raw_GetBitsPerPixel(LONG* value) = 0;
  virtual HRESULT raw_PutBitsPerPixel(LONG value) = 0;  // 54
  // 55, 56: the page's metadata XML (a new BSTR for the get; null until put).
  virtual HRESULT raw_GetMetadata(BSTR* xml) = 0;
  virtual HRESULT raw_PutMetadata(BSTR xml) = 0;
  virtual HRESULT raw_GetLinesPerSide(LONG* value) = 0;
  virtual HRESULT raw_PutLinesPerSide(LONG value) = 0;  // 58
  virtual HRESULT raw_GetSideOrder(LONG* value) = 0;
  virtual HRESULT raw_PutSideOrder(LONG value) = 0;  // 60

 protected:
  ~IRasterBlockDescriptor() = default;
};

// The reserve interface of RasterBlocks: the room a block must keep for a whole duplex line
// pair, kept in the buffer for every object over it.
struct IRasterReserve : IDispatch {
  // {0FB2B54B-11D5-43E1-ACD5-6AA93AF404CF}
  static constexpr IID kIid = {0x0FB2B54B, 0x11D5, 0x43E1, {0xAC, 0xD5, 0x6A, 0xA9, 0x3A, 0xF4, 0x04, 0xCF}};

  // Wrappers.
  void SetMinimumRoom(ULONG byteCount) { lmn45::com::CheckResult(raw_SetMinimumRoom(byteCount)); }
  ULONG GetReserve() {
    ULONG bytes = 0;
    lmn45::com::CheckResult(raw_GetReserve(&bytes));
    return bytes;
  }

  // 7: the minimum room of a block (bytes); the reserve value becomes it.
  virtual HRESULT raw_SetMinimumRoom(ULONG byteCount) = 0;
  // 8: the reserve value (bytes; 0 until a minimum room was given).
  virtual HRESULT raw_GetReserve(ULONG* byteCount) = 0;

 protected:
  ~IRasterReserve() = default;
};

// Given by the host of a module chain: whether the user asked to cancel.
struct IZELCancelCheck : IDispatch {
  // {B3B5978A-710C-4353-88EF-89A74F41700A}
  static constexpr IID kIid = {0xB3B5978A, 0x710C, 0x4353, {0x88, 0xEF, 0x89, 0xA7, 0x4F, 0x41, 0x70, 0x0A}};

  // Wrapper.
  bool CheckCancel() {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    lmn45::com::CheckResult(raw_CheckCancel(&cancel));
    return cancel != VARIANT_FALSE;
  }

  virtual HRESULT raw_Unused7() = 0;
  virtual HRESULT raw_Unused8() = 0;
  virtual HRESULT raw_Unused9() = 0;
  virtual HRESULT raw_Unused10() = 0;
  virtual HRESULT raw_Unused11() = 0;
  virtual HRESULT raw_Unused12() = 0;
  // 13: VARIANT_TRUE to cancel.
  virtual HRESULT raw_CheckCancel(VARIANT_BOOL* cancel) = 0;

 protected:
  ~IZELCancelCheck() = default;
};

using IVBufferPtr = _com_ptr_t<IVBuffer>;
using IVBufferNamePtr = _com_ptr_t<IVBufferName>;
using IRasterBlocksPtr = _com_ptr_t<IRasterBlocks>;
using IRasterBlockDescriptorPtr = _com_ptr_t<IRasterBlockDescriptor>;
using IRasterReservePtr = _com_ptr_t<IRasterReserve>;
using IZELCancelCheckPtr = _com_ptr_t<IZELCancelCheck>;
