// One open session with the device's TWAIN data source, driven without a source manager: the
// module loads the source file, calls its DS_Entry and plays the source manager's part towards
// it (identities, the entry point with the memory functions, the callback by which the source
// announces its messages). States as in TWAIN: 2 created, 3 identity ready, 4 source open,
// 5 enabled, 6 transfer ready, 7 transferring. Every operation tests the state first and
// answers TWRESULT_SEQERROR when it does not fit.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cw4hal/FixedValue.h"
#include "cw4hal/TwainResult.h"
#include "interfaces/Twain.h"
#include "platform/base/WinTypes.h"

class CTWAINsession {
 public:
  CTWAINsession();
  ~CTWAINsession();
  CTWAINsession(const CTWAINsession&) = delete;
  CTWAINsession& operator=(const CTWAINsession&) = delete;

  // State 2 with the event made; false when the event cannot be made.
  bool Create();
  // The application identity for session id (Id = id), then state 3.
  void SetIdentity(TW_UINT32 id);

  TWRESULT OpenDS(const wchar_t* path);
  TWRESULT CloseDS();
  TWRESULT EnableDS(HANDLE* event);
  TWRESULT DisableDS();
  TWRESULT ProcessEvent(void* msg, TW_UINT16* message, bool* isSourceEvent);
  TWRESULT GetSetupMemXfer(TW_SETUPMEMXFER* setup);
  TWRESULT GetImageInfo(TW_IMAGEINFO* info);
  TWRESULT GetExtImageInfo(void* request);
  TWRESULT GetImageLayout(TW_IMAGELAYOUT* layout);
  TWRESULT SetImageLayout(const TW_IMAGELAYOUT& layoutInInches);
  TWRESULT ImageMemXfer(TW_IMAGEMEMXFER* transfer);
  // *more: the source has further transfers; *endOfJob: its end-of-job value.
  TWRESULT EndXfer(bool* more, TW_UINT32* endOfJob);
  TWRESULT ResetXfers();
  TWRESULT SetCustomDSData(DWORD length, HANDLE data);
  TWRESULT SetGrayResponse(const TW_ELEMENT8* table);
  TWRESULT SetRGBResponse(const TW_ELEMENT8* table);
  TWRESULT SendUserInterfaceMessage(TW_UINT16 msg, void* data);

  // The result of a failed or check-status call: from the source's DAT_STATUS, or 0 for a
  // condition code of 0; TWRESULT_SEQERROR in states 1 to 3; other results pass unchanged.
  TWRESULT GetConditionCode(TWRESULT result);

  // Capabilities (values in inches and dots per inch whatever the source's unit).
  TWRESULT GetCapCurrent(TW_UINT16 cap, FixedValue* value, TW_UINT16* itemType);
  TWRESULT EnumCap(TW_UINT16 cap, std::vector<FixedValue>* values, TW_UINT16* itemType);
  // emptyArray: a TWON_ARRAY of no items (value unused).
  TWRESULT SetCap(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT16 container, FixedValue value, bool emptyArray = false);
  // The current text of a string capability (TW_STR32 to TW_STR255) and its item type.
  TWRESULT GetStringCap(TW_UINT16 cap, std::string* text, TW_UINT16* itemType);
  TWRESULT SetStringCap(TW_UINT16 cap, TW_UINT16 stringType, const std::string& text);
  TWRESULT EnumStringCap(TW_UINT16 cap, std::vector<std::string>* texts);
  TWRESULT EnumBoolCap(TW_UINT16 cap, std::vector<bool>* values);

  // Members in this order.
  TW_UINT32 m_id = 0;
  TW_UINT16 m_unit = TWUN_INCHES;
  HWND m_hParent = nullptr;
  HMODULE m_library = nullptr;
  DSENTRYPROC m_entry = nullptr;
  TW_IDENTITY m_appIdentity{};
  TW_IDENTITY m_srcIdentity{};
  std::atomic<DWORD> m_state{0};
  HANDLE m_event = nullptr;
  std::atomic<TW_UINT16> m_message{MSG_NULL};
  std::wstring m_sourcePath;

 private:
  // One DS_Entry call with the application identity as origin: its return code, or
  // TWRESULT_BUMMER when the source raised an exception.
  TWRESULT CallSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
  // CallSource, a failure or check status turned into its condition result.
  TWRESULT Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
  // The condition of a failed call, asked of the loaded source whatever the state.
  TWRESULT QueryCondition(TWRESULT result);
  TWRESULT SetBaseCapabilities();
  void ReleaseLibrary();
  bool StateIn(DWORD low, DWORD high) const;
  TWRESULT SetResponse(TW_UINT16 dat, const TW_ELEMENT8* table);
  // Sends a MSG_GET or MSG_GETCURRENT and holds the container the source returned, locked.
  struct SourceContainer;
  TWRESULT GetContainer(TW_UINT16 cap, TW_UINT16 msg, SourceContainer* container);
};

// The process-wide session table: session id -> session, shared by every hardware object's
// wrapper and read by the source's callbacks on the source's threads; every access is locked.
class SessionTable {
 public:
  static SessionTable& Instance();
  // The lowest id from 1 upwards that is not in the table.
  TW_UINT32 NextId();
  void Insert(CTWAINsession* session);
  void Remove(TW_UINT32 id);
  bool Contains(TW_UINT32 id);
  // Under the table's lock: stores the message in the session of id (MSG_XFERREADY moves it
  // to state 6) and sets its event. False when no session has the id.
  bool Announce(TW_UINT32 id, TW_UINT16 message);

 private:
  std::mutex m_lock;
  std::map<TW_UINT32, CTWAINsession*> m_sessions;
};

// The callbacks handed to the source in TW_ENTRYPOINT.
TW_UINT16 DsmEntryCallback(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                           TW_MEMREF pData);
TW_HANDLE DsmMemAllocate(TW_UINT32 size);
void DsmMemFree(TW_HANDLE handle);
TW_MEMREF DsmMemLock(TW_HANDLE handle);
void DsmMemUnlock(TW_HANDLE handle);
