// The extended image information of a page: the page number and side into the record and,
// where the application gave a block, its fields, the printer text and the barcode list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cw4hal/TWAINwrap.h"
#include "platform/base/GlobalMemory.h"
#include "platform/base/Guid.h"
#include "platform/locale/CodePage.h"

namespace {

// The application's block: fields at fixed offsets, each written only where the block's size
// (the record's TPA) has room for it.
constexpr LONG kFullBlock = 304;      // from here the block holds more than the first fields
constexpr LONG kTextOffset = 45;
constexpr LONG kSlotsOffset = 304;
constexpr LONG kListOffset = 308;
constexpr LONG kListBlock = 312;

struct Block {
  BYTE* data;
  LONG size;
  void Put(LONG offset, int32_t value) const {
    if (data && offset >= 0 && offset + 4 <= size) std::memcpy(data + offset, &value, 4);
  }
};

// Request of count entries with their InfoIDs; the source fills the rest.
std::vector<BYTE> Request(const std::vector<TW_UINT16>& ids) {
  std::vector<BYTE> bytes(sizeof(TW_UINT32) + sizeof(TW_INFO) * ids.size());
  TW_UINT32 count = static_cast<TW_UINT32>(ids.size());
  std::memcpy(bytes.data(), &count, sizeof(count));
  for (size_t i = 0; i < ids.size(); ++i) {
    TW_INFO info{};
    info.InfoID = ids[i];
    std::memcpy(bytes.data() + sizeof(TW_UINT32) + sizeof(TW_INFO) * i, &info, sizeof(info));
  }
  return bytes;
}

TW_INFO Entry(const std::vector<BYTE>& request, size_t index) {
  TW_INFO info{};
  std::memcpy(&info, request.data() + sizeof(TW_UINT32) + sizeof(TW_INFO) * index, sizeof(info));
  return info;
}

// The text of a source handle, read within its block, then the handle freed.
std::string TakeText(TW_UINTPTR item) {
  TW_HANDLE handle = reinterpret_cast<TW_HANDLE>(item);
  std::string text;
  if (!handle) return text;
  const char* chars = static_cast<const char*>(DsmMemLock(handle));
  if (chars) {
    text.assign(chars, strnlen(chars, GlobalSize(handle)));
    DsmMemUnlock(handle);
  }
  DsmMemFree(handle);
  return text;
}

std::string Utf8ToAnsi(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (text.empty()) return text;
  int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return {};
  std::wstring w(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), wide);
  int ansi = WideCharToMultiByte(CP_ACP, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (ansi <= 0) return {};
  std::string out(static_cast<size_t>(ansi), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), wide, out.data(), ansi, nullptr, nullptr);
  return out;
}

bool IsUtf8Type(TW_UINT32 type) {
  return type == TWBT_PDF417 || type == TWBT_QRCODE || type == TWBT_ZEL_UTF8A || type == TWBT_ZEL_UTF8B;
}

}  // namespace

void CTWAINwrap::ReadExtendedInfo(_CWSCANINFO* pinfo, const PageValues& values) {
  CTWAINsession* session = Session();
  auto takeSide = [&](const std::vector<BYTE>& request, size_t page, size_t side) {
    pinfo->PagesScanned = static_cast<LONG>(Entry(request, page).Item);
    pinfo->ActiveSide = Entry(request, side).Item == 2 ? 1 : 0;
  };
  if (!(pinfo->SupportedDataTypes & CWSCANMODE_SUPPORT_DSDATA)) {
    std::vector<BYTE> request = Request({TWEI_PAGENUMBER, TWEI_PAGESIDE});
    if (session->GetExtImageInfo(request.data()) == 0) takeSide(request, 0, 1);
    return;
  }
  std::vector<BYTE> request =
      Request({TWEI_DOCUMENTNUMBER, TWEI_PAPERCOUNT, TWEI_PAGENUMBER, TWEI_PAGESIDE, TWEI_FRAMENUMBER, TWEI_PIXELFLAVOR,
               TWEI_PATCHCODE, TWEI_CHAPTERNUMBER, TWEI_ZEL_PAGEITEM, TWEI_PRINTERTEXT, TWEI_BARCODECOUNT});
  bool read = session->GetExtImageInfo(request.data()) == 0;
  if (read) takeSide(request, 2, 3);
  auto item = [&](size_t i) { return read ? static_cast<int32_t>(Entry(request, i).Item) : 0; };
  // The printer text is the source's block: taken (and freed) whether or not it is written.
  std::string printerText;
  if (read && Entry(request, 9).ReturnCode == TWRC_SUCCESS && Entry(request, 9).ItemType == TWTY_HANDLE)
    printerText = TakeText(Entry(request, 9).Item);
  const Block block{CWAddressOf<BYTE>(pinfo->Value), pinfo->TPA};
  if (!block.data) return;
  for (size_t i : {0, 1, 2}) block.Put(static_cast<LONG>(4 * i), item(i));
  block.Put(12, item(3) == 2 ? 1 : 0);
  block.Put(16, item(4));
  block.Put(20, item(5) == 1 ? 1 : 0);
  block.Put(24, item(6));
  if (block.size < kFullBlock) return;
  block.Put(28, item(7));
  block.Put(32, read && Entry(request, 8).ReturnCode == TWRC_SUCCESS ? item(8) : item(2));
  block.Put(36, values.pageValue.ToInt32());
  block.Put(40, values.sizes.ToInt32());
  block.data[44] = values.orientation.Raw() != 0 ? 1 : 0;
  if (read && Entry(request, 9).ReturnCode == TWRC_SUCCESS) {
    // The text and its terminator stay below the slot count at 304.
    size_t room = static_cast<size_t>(kSlotsOffset - kTextOffset - 1);
    size_t length = std::min(printerText.size(), room);
    std::memcpy(block.data + kTextOffset, printerText.data(), length);
    block.data[kTextOffset + length] = 0;
  }
  if (block.size < kListBlock || !read || Entry(request, 10).ReturnCode != TWRC_SUCCESS) return;
  int32_t slots = 0;
  std::memcpy(&slots, block.data + kSlotsOffset, 4);
  if (slots < 1) return;
  ReadBarcodes(block.data, block.size, std::min<TW_UINT32>(static_cast<TW_UINT32>(item(10)), static_cast<TW_UINT32>(slots)));
}

void CTWAINwrap::ReadBarcodes(BYTE* block, LONG, TW_UINT32 count) {
  // Two entries per barcode; the request's size must stay far inside 32 bits.
  constexpr TW_UINT32 kMost = 0xFFFF;
  if (count == 0) return;
  if (count > kMost) count = kMost;
  std::vector<TW_UINT16> ids(count, TWEI_BARCODETYPE);
  ids.insert(ids.end(), count, TWEI_BARCODETEXT);
  std::vector<BYTE> request = Request(ids);
  if (Session()->GetExtImageInfo(request.data()) != 0) return;
  std::vector<TW_UINT32> types;
  std::vector<std::pair<TW_UINT32, std::string>> kept;
  size_t texts = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    TW_INFO info = Entry(request, i);
    if (info.ReturnCode != TWRC_SUCCESS) continue;
    if (info.InfoID == TWEI_BARCODETYPE) {
      types.push_back(static_cast<TW_UINT32>(info.Item));
    } else if (info.InfoID == TWEI_BARCODETEXT && info.ItemType == TWTY_HANDLE) {
      if (texts >= types.size()) {
        TakeText(info.Item);  // no type for it: freed, not kept
        continue;
      }
      TW_UINT32 type = types[texts++];
      std::string text = TakeText(info.Item);
      if (IsUtf8Type(type)) text = Utf8ToAnsi(text);
      if (!text.empty()) kept.emplace_back(type, std::move(text));
    }
  }
  if (kept.empty()) return;
  size_t size = 8;
  for (const auto& [type, text] : kept) size += 8 + text.size() + 1;
  BYTE* list = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (!list) return;
  auto put = [](BYTE* at, TW_UINT32 value) { std::memcpy(at, &value, 4); };
  put(list, 1);
  put(list + 4, static_cast<TW_UINT32>(kept.size()));
  BYTE* at = list + 8;
  for (const auto& [type, text] : kept) {
    put(at, type);
    put(at + 4, static_cast<TW_UINT32>(text.size() + 1));
    std::memcpy(at + 8, text.c_str(), text.size() + 1);
    at += 8 + text.size() + 1;
  }
  TW_UINT32 address = static_cast<TW_UINT32>(reinterpret_cast<ULONG_PTR>(list));
  std::memcpy(block + kListOffset, &address, 4);
}
