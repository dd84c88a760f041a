/*
 * Drives a TWAIN data source directly through its DS_Entry and tracks the session in m_state.
 * OpenDS takes it from state 3 to 4, EnableDS to 5, a transfer-ready message to 6, and CloseDS
 * back to 3. Nearly all requests pass through CallSource, which stops exceptions, and many through
 * Call, which also turns a failure into the source's condition code. In the other direction the
 * source uses the Dsm functions, whose messages reach a session by its id in SessionTable.
 */
#include "cw4hal/TWAINsession.h"

#include <cstdio>
#include <cstring>

#include "cw4hal/UnitConversion.h"
#include "platform/base/GlobalMemory.h"
#include "platform/base/Handle.h"
#include "platform/module/Module.h"
#include "platform/sync/Sync.h"

namespace {

// Cuts a long text to size - 1 characters and always ends it with a zero, so it cannot run past
// the fixed TWAIN field.
void CopyText(char* field, size_t size, const char* text) {
  std::snprintf(field, size, "%s", text);
}

// Converts the four edges one by one. A unit without a factor, such as pixels, turns them all into
// 0.
TW_FRAME ConvertFrame(const TW_FRAME& frame, FixedValue (*convert)(FixedValue, TW_UINT16), TW_UINT16 unit) {
  auto one = [&](TW_FIX32 v) { return convert(FixedValue::FromFix32(v), unit).ToFix32(); };
  return TW_FRAME{one(frame.Left), one(frame.Top), one(frame.Right), one(frame.Bottom)};
}

}  // namespace

CTWAINsession::CTWAINsession() = default;

// Sends nothing to the source: an open source has to be closed with CloseDS first, because its
// code is gone after FreeLibrary.
CTWAINsession::~CTWAINsession() {
  ReleaseLibrary();
  if (m_event) CloseHandle(m_event);
}

bool CTWAINsession::Create() {
  // Auto-reset and initially unset: a SetEvent from Announce releases one wait, and the event is
  // then unset again.
  m_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_event) return false;
  m_state = 2;
  return true;
}

void CTWAINsession::SetIdentity(TW_UINT32 id) {
  m_id = id;
  m_appIdentity = TW_IDENTITY{};
  m_appIdentity.Id = id;
  m_appIdentity.Version.MajorNum = 5;
  m_appIdentity.Version.MinorNum = 1;
  m_appIdentity.Version.Language = TWLG_USA;
  m_appIdentity.Version.Country = TWCY_USA;
  CopyText(m_appIdentity.Version.Info, sizeof(m_appIdentity.Version.Info), "5.1 CW4onTWAIN");
  m_appIdentity.ProtocolMajor = 2;
  m_appIdentity.ProtocolMinor = 2;
  // DF_APP2 marks an application that knows the TWAIN 2 entry point, the counterpart of the DF_DS2
  // that OpenDS demands of the source.
  m_appIdentity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  CopyText(m_appIdentity.Manufacturer, sizeof(m_appIdentity.Manufacturer), "Kestrelon");
  CopyText(m_appIdentity.ProductFamily, sizeof(m_appIdentity.ProductFamily), "CW4onTWAIN");
  std::snprintf(m_appIdentity.ProductName, sizeof(m_appIdentity.ProductName), "%s%d", "CW4onTWAIN",
                static_cast<int>(id));
  m_state = 3;
}

bool CTWAINsession::StateIn(DWORD low, DWORD high) const {
  // Loaded once, so both bounds are tested against the same state even when a callback changes it
  // in between.
  DWORD state = m_state.load();
  return state >= low && state <= high;
}

// Clears both members, so a second call does nothing and CallSource answers TWRESULT_SEQERROR
// instead of jumping into an unloaded module.
void CTWAINsession::ReleaseLibrary() {
  if (m_library) FreeLibrary(m_library);
  m_library = nullptr;
  m_entry = nullptr;
}

TWRESULT CTWAINsession::CallSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  if (!m_entry) return TWRESULT_SEQERROR;
  try {
    return m_entry(&m_appIdentity, dg, dat, msg, data);
  } catch (...) {
    return TWRESULT_BUMMER;
  }
}

TWRESULT CTWAINsession::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
  TWRESULT result = CallSource(dg, dat, msg, data);
  // The low word of TWRESULT_BUMMER reads as TWRC_FAILURE, so without this test GetConditionCode
  // would ask a source that has just thrown for its status.
  if (result == TWRESULT_BUMMER) return result;
  return GetConditionCode(result);
}

// Joins the original return code with the condition from DAT_STATUS: return code 1 and condition
// 11 give 0xB0001, which is TWRESULT_SEQERROR. If the status request itself fails, its own return
// code is the answer.
TWRESULT CTWAINsession::QueryCondition(TWRESULT result) {
  TW_UINT16 returnCode = ReturnCodeOf(result);
  TW_STATUS status{};
  TWRESULT asked = CallSource(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  if (asked != TWRC_SUCCESS) return asked;
  if (status.ConditionCode == TWCC_SUCCESS) return 0;
  return MakeTwainResult(returnCode, status.ConditionCode);
}

TWRESULT CTWAINsession::GetConditionCode(TWRESULT result) {
  TW_UINT16 returnCode = ReturnCodeOf(result);
  if (returnCode != TWRC_FAILURE && returnCode != TWRC_CHECKSTATUS) return result;
  if (m_state.load() <= 3) return TWRESULT_SEQERROR;
  return QueryCondition(result);
}

// A null path means the path stored last: with a source already open the call succeeds at once,
// otherwise m_sourcePath is loaded again. A given path is stored before the state is tested, so it
// stays even when the call is refused. Each failure after the load releases the library and leaves
// the session in state 3.
TWRESULT CTWAINsession::OpenDS(const wchar_t* path) {
  if (!path) {
    if (m_state.load() > 3) return 0;
  } else {
    m_sourcePath = path;
  }
  if (m_state.load() != 3) return TWRESULT_SEQERROR;
  m_library = LoadLibraryW(m_sourcePath.c_str());
  if (!m_library) return TWRESULT_SEQERROR;
  m_entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(m_library, "DS_Entry"));
  if (!m_entry) {
    ReleaseLibrary();
    return TWRESULT_SEQERROR;
  }
  m_srcIdentity = TW_IDENTITY{};
  TWRESULT result;
  try {
    // Called straight through m_entry because this request has a null origin, while CallSource
    // would pass m_appIdentity. The exception guard is therefore repeated here.
    result = m_entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_ZEL_GETIDENTITY, &m_srcIdentity);
  } catch (...) {
    result = TWRESULT_BUMMER;
  }
  // A source without DF_DS2 does not take part in the entry point exchange below, which is how it
  // gets the memory functions and the callback.
  if (result != TWRC_SUCCESS || !(m_srcIdentity.SupportedGroups & DF_DS2)) {
    ReleaseLibrary();
    return TWRESULT_SEQERROR;
  }
  TW_ENTRYPOINT entryPoint{sizeof(TW_ENTRYPOINT), DsmEntryCallback, DsmMemAllocate, DsmMemFree, DsmMemLock,
                           DsmMemUnlock};
  // Must precede MSG_OPENDS, since the source may allocate memory or send messages from then on.
  if (CallSource(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entryPoint) != TWRC_SUCCESS) {
    ReleaseLibrary();
    return TWRESULT_SEQERROR;
  }
  // A source manager would normally assign this id; here the source shares the id of the
  // application identity.
  m_srcIdentity.Id = m_appIdentity.Id;

  result = CallSource(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_srcIdentity);
  if (result != TWRC_SUCCESS) {
    // The condition is the loaded source's, asked before it is closed (the session is still
    // in state 3, where the general rule would answer a sequence error). A condition of 0
    // names no cause, but the source is not open: the open fails with the generic failure.
    TW_UINT16 returnCode = ReturnCodeOf(result);
    if (result != TWRESULT_BUMMER && (returnCode == TWRC_FAILURE || returnCode == TWRC_CHECKSTATUS))
      result = QueryCondition(result);
    if (result == 0) result = TWRESULT_BUMMER;
    CallSource(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_srcIdentity);
    ReleaseLibrary();
    return result;
  }
  // Set before the capabilities: up to state 3 GetConditionCode answers a sequence error instead
  // of the source's condition, and CloseDS would refuse to close.
  m_state = 4;
  result = SetBaseCapabilities();
  if (result != 0) CloseDS();
  return result;
}

// Sets what the module relies on and reads the values back, because a source may report success
// and still keep another one. Indicators may be unsupported, native transfer is mandatory, and any
// unit but pixels will do.
TWRESULT CTWAINsession::SetBaseCapabilities() {
  FixedValue value;
  TW_UINT16 type = 0;
  TWRESULT result = SetCap(CAP_INDICATORS, TWTY_BOOL, TWON_ONEVALUE, 0);
  if (result == 0) {
    result = GetCapCurrent(CAP_INDICATORS, &value, &type);
    if (result != 0) return result;
    if (type != TWTY_BOOL || value.Raw() != 0) return TWRESULT_BUMMER;
  } else if (result != TWRESULT_CAPUNSUPPORTED) {
    return result;
  }

  result = SetCap(ICAP_XFERMECH, TWTY_UINT16, TWON_ONEVALUE, TWSX_NATIVE);
  if (result != 0) return result;
  result = GetCapCurrent(ICAP_XFERMECH, &value, &type);
  if (result != 0) return result;
  if (type != TWTY_UINT16 || value.Raw() != TWSX_NATIVE) return TWRESULT_BUMMER;

  result = SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, TWUN_INCHES);
  // Only the fatal result ends here; after any other refusal the source is asked which units it
  // offers.
  if (result == TWRESULT_BUMMER) return result;
  if (result != 0) {
    std::vector<FixedValue> offered;
    result = EnumCap(ICAP_UNITS, &offered, &type);
    if (result != 0) return result;
    const FixedValue* chosen = nullptr;
    // The first unit in the source's order that is not pixels wins: from pixels, centimetres,
    // inches it takes centimetres. Pixels have no fixed length, so they could not be converted to
    // inches.
    for (const FixedValue& unit : offered)
      if (unit.ToInt32() != TWUN_PIXELS) {
        chosen = &unit;
        break;
      }
    if (!chosen) return TWRESULT_BUMMER;
    result = SetCap(ICAP_UNITS, TWTY_UINT16, TWON_ONEVALUE, *chosen);
    if (result != 0) return result;
  }
  result = GetCapCurrent(ICAP_UNITS, &value, &type);
  if (result != 0) return result;
  if (type != TWTY_UINT16 || value.ToInt32() == TWUN_PIXELS) return TWRESULT_BUMMER;
  // Taken from the read-back, not from the request, so the layout conversions follow the unit
  // actually in force.
  m_unit = static_cast<TW_UINT16>(value.ToInt32());
  return 0;
}

TWRESULT CTWAINsession::CloseDS() {
  if (m_state.load() < 4) return TWRESULT_SEQERROR;
  // Must run before the state drops to 3, where a failure could no longer be resolved to its
  // condition. The library is released even when the source refuses to close.
  TWRESULT result = Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_srcIdentity);
  m_state = 3;
  ReleaseLibrary();
  return result;
}

TWRESULT CTWAINsession::EnableDS(HANDLE* event) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  // Both flags are false: the source is enabled without showing its own user interface.
  TW_USERINTERFACE ui{FALSE, FALSE, m_hParent};
  // Set before the call because the source may announce MSG_XFERREADY while it is being enabled;
  // writing 5 afterwards would overwrite the 6 set by Announce.
  m_state = 5;
  TWRESULT result = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  if (result != 0) m_state = 4;
  // Handed out on failure too. The session keeps ownership and closes the event in its destructor,
  // so the caller must not close it.
  if (event) *event = m_event;
  return result;
}

TWRESULT CTWAINsession::DisableDS() {
  if (m_state.load() < 5) return TWRESULT_SEQERROR;
  TW_USERINTERFACE ui{FALSE, FALSE, m_hParent};
  TWRESULT result = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  m_state = 4;
  return result;
}

// Offers a window message to the source. Both outputs are written before the failure check, so
// they are set even when the call fails. A message the source took returns TWRC_DSEVENT, which is
// not 0, so a nonzero result alone is no error.
TWRESULT CTWAINsession::ProcessEvent(void* msg, TW_UINT16* message, bool* isSourceEvent) {
  if (m_state.load() < 5) return TWRESULT_SEQERROR;
  TW_EVENT event{msg, MSG_NULL};
  TWRESULT result = CallSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  if (isSourceEvent) *isSourceEvent = result == TWRC_DSEVENT;
  if (message) *message = event.TWMessage;
  // The way for sources that announce through the message loop; Announce makes the same step for
  // those that use the callback.
  if (event.TWMessage == MSG_XFERREADY) m_state = 6;
  if (result == TWRESULT_BUMMER) return result;
  return GetConditionCode(result);
}

TWRESULT CTWAINsession::GetSetupMemXfer(TW_SETUPMEMXFER* setup) {
  if (!StateIn(4, 6)) return TWRESULT_SEQERROR;
  *setup = TW_SETUPMEMXFER{};
  return Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, setup);
}

TWRESULT CTWAINsession::GetImageInfo(TW_IMAGEINFO* info) {
  if (m_state.load() < 6) return TWRESULT_SEQERROR;
  *info = TW_IMAGEINFO{};
  return Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info);
}

TWRESULT CTWAINsession::GetExtImageInfo(void* request) {
  if (m_state.load() < 6) return TWRESULT_SEQERROR;
  return Call(DG_IMAGE, DAT_ZEL_EXTIMAGEINFO, MSG_GET, request);
}

TWRESULT CTWAINsession::GetImageLayout(TW_IMAGELAYOUT* layout) {
  if (!StateIn(4, 6)) return TWRESULT_SEQERROR;
  *layout = TW_IMAGELAYOUT{};
  TWRESULT result = Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, layout);
  // Only a successful answer is converted: with centimetres in m_unit, a right edge of 21.59
  // becomes about 8.5 inches.
  if (result == 0) layout->Frame = ConvertFrame(layout->Frame, LengthToInches, m_unit);
  return result;
}

TWRESULT CTWAINsession::SetImageLayout(const TW_IMAGELAYOUT& layoutInInches) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  TW_IMAGELAYOUT layout = layoutInInches;
  layout.Frame = ConvertFrame(layout.Frame, InchesToLength, m_unit);
  return Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

// TWRC_SUCCESS leaves the state alone, as more of the image follows. TWRC_XFERDONE marks the last
// block, moves the session to state 7 and is returned unchanged, so the end of an image is a
// nonzero result.
TWRESULT CTWAINsession::ImageMemXfer(TW_IMAGEMEMXFER* transfer) {
  if (!StateIn(6, 7)) return TWRESULT_SEQERROR;
  TWRESULT result = CallSource(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, transfer);
  if (result == TWRC_XFERDONE) m_state = 7;
  if (result == TWRESULT_BUMMER) return result;
  return GetConditionCode(result);
}

TWRESULT CTWAINsession::EndXfer(bool* more, TW_UINT32* endOfJob) {
  if (m_state.load() < 5) return TWRESULT_SEQERROR;
  TW_PENDINGXFERS pending{};
  TWRESULT result = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  // A source may report a count of all ones for an unknown number, so any nonzero count means
  // more. If the call fails without filling pending, the count stays 0 and the session falls back
  // to state 5.
  m_state = pending.Count != 0 ? 6 : 5;
  if (more) *more = pending.Count != 0;
  if (endOfJob) *endOfJob = pending.EOJ;
  return result;
}

TWRESULT CTWAINsession::ResetXfers() {
  if (m_state.load() < 5) return TWRESULT_SEQERROR;
  TW_PENDINGXFERS pending{};
  TWRESULT result = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  // Set whatever the source answers, so DisableDS can follow.
  m_state = 5;
  return result;
}

TWRESULT CTWAINsession::SetCustomDSData(DWORD length, HANDLE data) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  TW_CUSTOMDSDATA custom{length, data};
  return Call(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &custom);
}

TWRESULT CTWAINsession::SetResponse(TW_UINT16 dat, const TW_ELEMENT8* table) {
  if (m_state.load() != 4) return TWRESULT_SEQERROR;
  // The source gets a writable copy. The table must hold 256 elements, because that many are
  // copied without a length check.
  TW_ELEMENT8 response[256];
  std::memcpy(response, table, sizeof(response));
  return Call(DG_IMAGE, dat, MSG_SET, response);
}

TWRESULT CTWAINsession::SetGrayResponse(const TW_ELEMENT8* table) { return SetResponse(DAT_GRAYRESPONSE, table); }
TWRESULT CTWAINsession::SetRGBResponse(const TW_ELEMENT8* table) { return SetResponse(DAT_RGBRESPONSE, table); }

TWRESULT CTWAINsession::SendUserInterfaceMessage(TW_UINT16 msg, void* data) {
  if (m_state.load() <= 3) return TWRESULT_SEQERROR;
  return Call(DG_CONTROL, DAT_USERINTERFACE, msg, data);
}

SessionTable& SessionTable::Instance() {
  // Built on first use, and only once even when several threads arrive together.
  static SessionTable table;
  return table;
}

TW_UINT32 SessionTable::NextId() {
  std::lock_guard<std::mutex> guard(m_lock);
  // With ids 1 and 3 in the table the answer is 2; with an empty table it is 1.
  TW_UINT32 id = 1;
  while (m_sessions.count(id)) ++id;
  return id;
}

// Stores a plain pointer and takes no ownership: the session must be removed before it is
// destroyed, or Announce would write to freed memory.
void SessionTable::Insert(CTWAINsession* session) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sessions[session->m_id] = session;
}

void SessionTable::Remove(TW_UINT32 id) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sessions.erase(id);
}

bool SessionTable::Contains(TW_UINT32 id) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sessions.count(id) != 0;
}

bool SessionTable::Announce(TW_UINT32 id, TW_UINT16 message) {
  // Held until after SetEvent, so Remove has to wait and the session cannot be destroyed between
  // the lookup and its last use here.
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_sessions.find(id);
  if (it == m_sessions.end()) return false;
  CTWAINsession* session = it->second;
  session->m_message = message;
  if (message == MSG_XFERREADY) session->m_state = 6;
  // Signalled last, so the thread it wakes finds the new message and state.
  SetEvent(session->m_event);
  return true;
}

// Stands in for the source manager's entry. A message comes either as MSG itself with DAT_NULL or
// inside a TW_CALLBACK, and the destination's id selects the session. The answer is success even
// when no session has that id, so a late message is simply dropped.
TW_UINT16 DsmEntryCallback(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32, TW_UINT16 DAT, TW_UINT16 MSG,
                           TW_MEMREF pData) {
  if (!pOrigin || !pDest) return TWRC_FAILURE;
  TW_UINT16 message;
  if (DAT == DAT_NULL) {
    message = MSG;
  } else if (DAT == DAT_CALLBACK && MSG == MSG_INVOKE_CALLBACK && pData) {
    message = static_cast<TW_UINT16>(static_cast<pTW_CALLBACK>(pData)->Message);
  } else {
    return TWRC_FAILURE;
  }
  SessionTable::Instance().Announce(pDest->Id, message);
  return TWRC_SUCCESS;
}

// GHND gives zeroed, movable memory, so the result is a handle that needs DsmMemLock before use.
TW_HANDLE DsmMemAllocate(TW_UINT32 size) { return size == 0 ? nullptr : GlobalAlloc(GHND, size); }

void DsmMemFree(TW_HANDLE handle) {
  if (handle) GlobalFree(handle);
}

TW_MEMREF DsmMemLock(TW_HANDLE handle) { return handle ? GlobalLock(handle) : nullptr; }

// GlobalLock counts its locks, so each one needs its own unlock.
void DsmMemUnlock(TW_HANDLE handle) {
  if (handle) GlobalUnlock(handle);
}
