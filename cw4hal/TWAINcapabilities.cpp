// The capability operations of CTWAINsession: containers built for MSG_SET and read back from
// MSG_GET and MSG_GETCURRENT. A container that the source returns is read only within the
// global block that holds it (GlobalSize), and a list of more than kMaxItems values is refused.
#include <cstring>

#include "cw4hal/TWAINsession.h"
#include "cw4hal/UnitConversion.h"
#include "platform/base/GlobalMemory.h"

namespace {

// Checked before a count is multiplied by an item size, which keeps the product small enough for a
// 32-bit SIZE_T.
constexpr TW_UINT32 kMaxItems = 65536;
// Offsets of the items in the containers (2-byte packing).
constexpr SIZE_T kOneValueItem = 2;
// The item type takes 2 bytes and the count 4, so the items start at 6.
constexpr SIZE_T kArrayItems = 6;
// An enumeration adds the current and the default index, 4 bytes each, after the count: 6 + 8 =
// 14.
constexpr SIZE_T kEnumerationItems = 14;

// The default covers the 16-bit types and TWTY_BOOL, but also gives 2 for strings. Callers
// therefore ask StringSize first or refuse types above TWTY_FIX32 before reading an item.
SIZE_T ItemSize(TW_UINT16 type) {
  switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    default: return 2;
  }
}

// The storage of one string item, which is larger than its longest text; 0 marks a type that is
// not a string.
SIZE_T StringSize(TW_UINT16 type) {
  switch (type) {
    case TWTY_STR32: return sizeof(TW_STR32);
    case TWTY_STR64: return sizeof(TW_STR64);
    case TWTY_STR128: return sizeof(TW_STR128);
    case TWTY_STR255: return sizeof(TW_STR255);
    default: return 0;
  }
}

// The longest text of a string type.
SIZE_T StringCapacity(TW_UINT16 type) {
  switch (type) {
    case TWTY_STR32: return 32;
    case TWTY_STR64: return 64;
    case TWTY_STR128: return 128;
    case TWTY_STR255: return 255;
    default: return 0;
  }
}

// Reading byte by byte needs no alignment, which the 2-byte packing does not grant for 4-byte
// fields. The bytes 2C 01 give 300. size must not exceed 4.
uint32_t ReadLe(const BYTE* p, SIZE_T size) {
  uint32_t value = 0;
  for (SIZE_T i = 0; i < size; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
  return value;
}

void WriteLe(BYTE* p, SIZE_T size, uint32_t value) {
  for (SIZE_T i = 0; i < size; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// ReadLe does not extend the sign, so the casts do it: FF FF is -1 as TWTY_INT16 and 65535 as
// TWTY_UINT16.
FixedValue ItemToValue(TW_UINT16 type, const BYTE* p) {
  uint32_t bits = ReadLe(p, ItemSize(type));
  switch (type) {
    case TWTY_INT8: return FixedValue(static_cast<int8_t>(bits));
    case TWTY_INT16: return FixedValue(static_cast<int16_t>(bits));
    case TWTY_INT32: return FixedValue(static_cast<int32_t>(bits));
    case TWTY_BOOL: return FixedValue(bits != 0 ? 1 : 0);
    case TWTY_FIX32: {
      // The whole part lies in the first two bytes and the fraction in the next two: bits
      // 0x80000008 are Whole 8 and Frac 0x8000, that is 8.5.
      TW_FIX32 fix{static_cast<TW_INT16>(bits & 0xFFFF), static_cast<TW_UINT16>(bits >> 16)};
      return FixedValue::FromFix32(fix);
    }
    default: return FixedValue(static_cast<int64_t>(bits));  // the unsigned types
  }
}

uint32_t ValueToItem(TW_UINT16 type, FixedValue value) {
  switch (type) {
    case TWTY_BOOL: return value.Raw() != 0 ? 1 : 0;
    case TWTY_FIX32: {
      TW_FIX32 fix = value.ToFix32();
      // The cast to uint16_t keeps the sign of a negative Whole out of the fraction's half: -1
      // gives 0x0000FFFF, not 0xFFFFFFFF.
      return static_cast<uint16_t>(fix.Whole) | (static_cast<uint32_t>(fix.Frac) << 16);
    }
    default: return static_cast<uint32_t>(value.ToInt32());
  }
}

// Callers of the session see lengths in inches and resolutions in dpi whatever m_unit is. Only
// TWTY_FIX32 items are converted; ConvertOut is the way back, used by SetCap.
FixedValue ConvertIn(TW_UINT16 cap, TW_UINT16 type, FixedValue value, TW_UINT16 unit) {
  if (type != TWTY_FIX32) return value;
  if (IsLengthCap(cap)) return LengthToInches(value, unit);
  if (IsResolutionCap(cap)) return ResolutionToDpi(value, unit);
  return value;
}

FixedValue ConvertOut(TW_UINT16 cap, TW_UINT16 type, FixedValue value, TW_UINT16 unit) {
  if (type != TWTY_FIX32) return value;
  if (IsLengthCap(cap)) return InchesToLength(value, unit);
  if (IsResolutionCap(cap)) return DpiToResolution(value, unit);
  return value;
}

// The items of a list container (one value, array, enumeration) within its block.
struct Items {
  TW_UINT16 type = 0;
  const BYTE* first = nullptr;
  TW_UINT32 count = 0;
  // A zero-based index, filled for enumerations only. ItemsOf does not compare it with count;
  // GetCapCurrent does so before using it.
  TW_UINT32 current = 0;
};

// Checks a container's header and extent and returns a view into it, without a copy. The view is
// valid only while the block stays locked, so it must not outlive its SourceContainer.
TWRESULT ItemsOf(TW_UINT16 conType, const BYTE* data, SIZE_T size, Items* items) {
  if (size < 2) return TWRESULT_BADVALUE;
  items->type = static_cast<TW_UINT16>(ReadLe(data, 2));
  // String types must be tried first, since ItemSize would answer 2 for them and the extent check
  // below would be too small.
  SIZE_T itemSize = StringSize(items->type) ? StringSize(items->type) : ItemSize(items->type);
  SIZE_T start;
  switch (conType) {
    case TWON_ONEVALUE:
      start = kOneValueItem;
      items->count = 1;
      break;
    case TWON_ARRAY:
      if (size < kArrayItems) return TWRESULT_BADVALUE;
      start = kArrayItems;
      items->count = ReadLe(data + 2, 4);
      break;
    case TWON_ENUMERATION:
      if (size < kEnumerationItems) return TWRESULT_BADVALUE;
      start = kEnumerationItems;
      items->count = ReadLe(data + 2, 4);
      items->current = ReadLe(data + 6, 4);
      break;
    default: return TWRESULT_BADVALUE;
  }
  if (items->count > kMaxItems) return TWRESULT_BADVALUE;
  // The last item must end within the block: an enumeration of three TWTY_UINT16 values needs 14 +
  // 3 * 2 = 20 bytes.
  if (start + itemSize * items->count > size) return TWRESULT_BADVALUE;
  items->first = data + start;
  return 0;
}

}  // namespace

// A container the source returned, locked; unlocked and freed when it goes.
struct CTWAINsession::SourceContainer {
  TW_CAPABILITY capability{};
  const BYTE* data = nullptr;
  SIZE_T size = 0;
  // data is set only after a successful lock, so it tells whether there is one to undo. The handle
  // is freed even when the lock or the call failed.
  ~SourceContainer() {
    if (!capability.hContainer) return;
    if (data) GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
  }
  // The leading :: is needed because this method's name hides the struct Items.
  TWRESULT Items(::Items* items) const { return ItemsOf(capability.ConType, data, size, items); }
};

// Expects a fresh holder, as the assignment to capability would overwrite a handle already in it.
// From the call on, the holder's destructor owns the handle on every return path.
TWRESULT CTWAINsession::GetContainer(TW_UINT16 cap, TW_UINT16 msg, SourceContainer* container) {
  if (m_state.load() < 4) return TWRESULT_SEQERROR;
  container->capability = TW_CAPABILITY{cap, TWON_DONTCARE16, nullptr};
  TWRESULT result = Call(DG_CONTROL, DAT_CAPABILITY, msg, &container->capability);
  if (result != 0) return result;  // a container that came with the failure is freed with the holder
  if (!container->capability.hContainer) return TWRESULT_BUMMER;
  container->data = static_cast<const BYTE*>(GlobalLock(container->capability.hContainer));
  if (!container->data) return TWRESULT_LOWMEMORY;
  container->size = GlobalSize(container->capability.hContainer);
  return 0;
}

// value and itemType are written only on success. An enumeration gives its current item, an array
// its first, a range its CurrentValue.
TWRESULT CTWAINsession::GetCapCurrent(TW_UINT16 cap, FixedValue* value, TW_UINT16* itemType) {
  SourceContainer container;
  TWRESULT result = GetContainer(cap, MSG_GETCURRENT, &container);
  if (result != 0) return result;
  TW_UINT16 type = 0;
  const BYTE* item = nullptr;
  if (container.capability.ConType == TWON_RANGE) {
    if (container.size < sizeof(TW_RANGE)) return TWRESULT_BADVALUE;
    type = static_cast<TW_UINT16>(ReadLe(container.data, 2));
    // Each value of a range has a 4-byte field whatever its type, so the offset is fixed and the
    // size check above covers it.
    item = container.data + offsetof(TW_RANGE, CurrentValue);
  } else {
    Items items;
    result = container.Items(&items);
    if (result != 0) return result;
    bool enumeration = container.capability.ConType == TWON_ENUMERATION;
    // Without these checks an empty list or an index past the end would lead to a read outside the
    // items.
    if (items.count == 0 || (enumeration && items.current >= items.count)) return TWRESULT_BADVALUE;
    type = items.type;
    item = items.first + ItemSize(type) * (enumeration ? items.current : 0);
  }
  // The item is read only after this check. For a string type the pointer above was computed with
  // the wrong size, but is not used.
  if (type > TWTY_FIX32) return TWRESULT_BADVALUE;
  *value = ConvertIn(cap, type, ItemToValue(type, item), m_unit);
  if (itemType) *itemType = type;
  return 0;
}

// Sets one value, or an empty array when emptyArray is set, which matters for TWON_ARRAY only.
// Setting needs state 4 exactly, while GetContainer also reads in higher states.
TWRESULT CTWAINsession::SetCap(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT16 container, FixedValue value,
                               bool emptyArray) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  if (itemType > TWTY_FIX32) return TWRESULT_BADVALUE;
  if (container != TWON_ONEVALUE && container != TWON_ARRAY && container != TWON_ENUMERATION)
    return TWRESULT_BADVALUE;
  value = ConvertOut(cap, itemType, value, m_unit);
  // One size serves the three containers: a TW_RANGE has 22 bytes, and the largest need is 14 + 4
  // = 18 for an enumeration. GHND clears the block, so the two indexes of an enumeration are
  // already 0.
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(TW_RANGE));
  if (!handle) return TWRESULT_LOWMEMORY;
  BYTE* data = static_cast<BYTE*>(GlobalLock(handle));
  if (!data) {
    GlobalFree(handle);
    return TWRESULT_LOWMEMORY;
  }
  uint32_t item = ValueToItem(itemType, value);
  WriteLe(data, 2, itemType);
  switch (container) {
    // The item field of a single value is 4 bytes wide for each numeric type, so all of it is
    // written; list items are packed at their own size.
    case TWON_ONEVALUE: WriteLe(data + kOneValueItem, 4, item); break;
    case TWON_ARRAY:
      WriteLe(data + 2, 4, emptyArray ? 0 : 1);
      if (!emptyArray) WriteLe(data + kArrayItems, ItemSize(itemType), item);
      break;
    default:  // TWON_ENUMERATION: one item, current and default at 0
      WriteLe(data + 2, 4, 1);
      WriteLe(data + kEnumerationItems, ItemSize(itemType), item);
      break;
  }
  // Unlocked before the call, so that the source can lock the block itself. The block stays ours
  // and is freed whatever the result.
  GlobalUnlock(handle);
  TW_CAPABILITY capability{cap, container, handle};
  TWRESULT result = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  GlobalFree(handle);
  return result;
}

TWRESULT CTWAINsession::EnumCap(TW_UINT16 cap, std::vector<FixedValue>* values, TW_UINT16* itemType) {
  values->clear();
  // The transfer count is probed rather than listed: -1, 1 and 2 are set in turn and kept when
  // they read back unchanged. The value found at the start is set again afterwards.
  if (cap == CAP_XFERCOUNT) {
    FixedValue remembered;
    TW_UINT16 type = TWTY_INT16;
    TWRESULT result = GetCapCurrent(cap, &remembered, &type);
    if (result != 0) return result;
    for (int trial : {-1, 1, 2}) {
      FixedValue back;
      if (SetCap(cap, type, TWON_ONEVALUE, trial) == 0 && GetCapCurrent(cap, &back, nullptr) == 0 && back == trial)
        values->push_back(trial);
    }
    SetCap(cap, type, TWON_ONEVALUE, remembered);
    if (itemType) *itemType = type;
    return 0;
  }
  SourceContainer container;
  TWRESULT result = GetContainer(cap, MSG_GET, &container);
  if (result != 0) return result;
  TW_UINT16 type = 0;
  if (container.capability.ConType == TWON_RANGE) {
    if (container.size < sizeof(TW_RANGE)) return TWRESULT_BADVALUE;
    type = static_cast<TW_UINT16>(ReadLe(container.data, 2));
    if (type > TWTY_FIX32) return TWRESULT_BADVALUE;
    FixedValue minimum = ItemToValue(type, container.data + offsetof(TW_RANGE, MinValue));
    FixedValue maximum = ItemToValue(type, container.data + offsetof(TW_RANGE, MaxValue));
    FixedValue step = ItemToValue(type, container.data + offsetof(TW_RANGE, StepSize));
    // A step of 0 or less would keep the loop below from ending.
    if (minimum > maximum || step <= 0) return TWRESULT_BADVALUE;
    // Bounds the list before it is built: 0 to 100 in steps of 10 has the quotient 10 and gives 11
    // values, so the quotient must stay below kMaxItems.
    if ((maximum - minimum) / step >= FixedValue(kMaxItems)) return TWRESULT_BADVALUE;
    // The steps run in the source's unit and each value is converted by itself, so the step needs
    // no conversion.
    for (FixedValue v = minimum; v <= maximum; v += step) values->push_back(ConvertIn(cap, type, v, m_unit));
  } else {
    Items items;
    result = container.Items(&items);
    if (result != 0) return result;
    type = items.type;
    if (type > TWTY_FIX32) return TWRESULT_BADVALUE;
    for (TW_UINT32 i = 0; i < items.count; ++i)
      values->push_back(ConvertIn(cap, type, ItemToValue(type, items.first + ItemSize(type) * i), m_unit));
  }
  if (itemType) *itemType = type;
  return 0;
}

// Unlike in the numeric reads, itemType must not be null here.
TWRESULT CTWAINsession::GetStringCap(TW_UINT16 cap, std::string* text, TW_UINT16* itemType) {
  SourceContainer container;
  TWRESULT result = GetContainer(cap, MSG_GETCURRENT, &container);
  if (result != 0) return result;
  if (container.capability.ConType != TWON_ONEVALUE || container.size < kOneValueItem) return TWRESULT_BADVALUE;
  TW_UINT16 type = static_cast<TW_UINT16>(ReadLe(container.data, 2));
  SIZE_T capacity = StringCapacity(type);
  if (capacity == 0) return TWRESULT_BADVALUE;
  // The block may be shorter than the string type's full size; then only the bytes present are
  // searched for the terminator. A 12-byte block leaves at most 10 characters.
  SIZE_T available = container.size - kOneValueItem < capacity ? container.size - kOneValueItem : capacity;
  const char* chars = reinterpret_cast<const char*>(container.data + kOneValueItem);
  text->assign(chars, strnlen(chars, available));
  *itemType = type;
  return 0;
}

TWRESULT CTWAINsession::SetStringCap(TW_UINT16 cap, TW_UINT16 stringType, const std::string& text) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  SIZE_T capacity = StringCapacity(stringType);
  if (capacity == 0) return TWRESULT_BADVALUE;
  // Refused rather than cut. The check also keeps the copy below within the allocated item.
  if (text.size() > capacity) return TWRESULT_SEQERROR;
  HGLOBAL handle = GlobalAlloc(GHND, kOneValueItem + StringSize(stringType));
  if (!handle) return TWRESULT_LOWMEMORY;
  BYTE* data = static_cast<BYTE*>(GlobalLock(handle));
  if (!data) {
    GlobalFree(handle);
    return TWRESULT_LOWMEMORY;
  }
  WriteLe(data, 2, stringType);
  // No terminator is copied: the block is cleared and the item is longer than the capacity, so a
  // zero byte follows even the longest text.
  std::memcpy(data + kOneValueItem, text.data(), text.size());
  GlobalUnlock(handle);
  TW_CAPABILITY capability{cap, TWON_ONEVALUE, handle};
  TWRESULT result = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  GlobalFree(handle);
  return result;
}

TWRESULT CTWAINsession::EnumStringCap(TW_UINT16 cap, std::vector<std::string>* texts) {
  texts->clear();
  SourceContainer container;
  TWRESULT result = GetContainer(cap, MSG_GET, &container);
  if (result != 0) return result;
  Items items;
  result = container.Items(&items);
  if (result != 0) return result;
  SIZE_T itemSize = StringSize(items.type);
  if (itemSize == 0) return TWRESULT_BADVALUE;
  for (TW_UINT32 i = 0; i < items.count; ++i) {
    const char* chars = reinterpret_cast<const char*>(items.first + itemSize * i);
    // A text that fills its item without a terminator ends at the type's capacity. The characters
    // are copied, so the list outlives the container.
    texts->emplace_back(chars, strnlen(chars, StringCapacity(items.type)));
  }
  return 0;
}

TWRESULT CTWAINsession::EnumBoolCap(TW_UINT16 cap, std::vector<bool>* values) {
  values->clear();
  bool oneValue;
  {
    // This scope ends before the probing below, so the source's container is unlocked and freed
    // before SetCap is called.
    SourceContainer container;
    TWRESULT result = GetContainer(cap, MSG_GET, &container);
    if (result != 0) return result;
    oneValue = container.capability.ConType == TWON_ONEVALUE;
    if (container.capability.ConType != TWON_ENUMERATION && !oneValue) return TWRESULT_BADVALUE;
    Items items;
    result = container.Items(&items);
    if (result != 0) return result;
    if (items.type != TWTY_BOOL) return TWRESULT_BADVALUE;
    for (TW_UINT32 i = 0; i < items.count; ++i) values->push_back(ReadLe(items.first + 2 * i, 2) != 0);
  }
  // Only a single value is probed; an enumeration is taken as the source's full list, even with
  // one item.
  if (oneValue) {
    // A single value: probe whether the opposite one is taken, then set the first back.
    bool firstValue = values->front();
    FixedValue back;
    // The opposite value counts only when the set succeeds and the read back shows it, so a source
    // that accepts the call but keeps its value adds nothing.
    if (SetCap(cap, TWTY_BOOL, TWON_ONEVALUE, firstValue ? 0 : 1) == 0 && GetCapCurrent(cap, &back, nullptr) == 0 &&
        (back.Raw() != 0) != firstValue)
      values->push_back(!firstValue);
    SetCap(cap, TWTY_BOOL, TWON_ONEVALUE, firstValue ? 1 : 0);
  }
  return 0;
}
