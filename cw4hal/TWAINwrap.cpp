/*
 * Ties one CTWAINsession to a hardware object and translates its results into hardware statuses.
 * Initialize opens the source, sets the first capabilities and enters the session in SessionTable
 * last; Uninitialize removes it from there first and then walks the source down to closed.
 * GetADFStatus answers from the page and job flags and asks the feeder only when they do not
 * settle it.
 */
#include "cw4hal/TWAINwrap.h"

#include <new>

CTWAINwrap::CTWAINwrap() : CLogClient(L"CTWAINwrap") {}

CTWAINwrap::~CTWAINwrap() { Uninitialize(); }

void CTWAINwrap::DestroySession() {
  if (!m_session) return;
  // Out of the table first: a callback that comes from the source from now on finds no session.
  SessionTable::Instance().Remove(m_session->m_id);
  m_session.reset();
  m_sessionId = 0;
}

DWORD CTWAINwrap::Initialize(_CWSCANINFO* pinfo, const wchar_t* sourcePath) {
  // A second initialisation ends the session of the first.
  if (m_session) Uninitialize();
  TW_UINT32 id = SessionTable::Instance().NextId();
  m_session.reset(new (std::nothrow) CTWAINsession);
  if (!m_session) {
    m_sessionId = 0;
    return CWHARDWARE_STATUS_OUT_OF_MEMORY;
  }
  if (!m_session->Create() || m_session->m_state != 2) {
    DestroySession();
    return CWHARDWARE_STATUS_FAIL;
  }
  m_session->SetIdentity(id);
  m_sessionId = id;

  CTWAINsession& session = *m_session;
  TWRESULT result = session.OpenDS(sourcePath ? sourcePath : L"");
  if (result != 0) {
    session.m_state = 2;
    session.m_appIdentity.Id = 0;
    // Only a busy and an offline device keep a status of their own; every other failed open is
    // CWHARDWARE_STATUS_FAIL.
    DWORD status = CWHARDWARE_STATUS_FAIL;
    if (result == TWRESULT_MAXCONNECTIONS) status = CWHARDWARE_STATUS_DRIVERBUSY;
    if (result == TWRESULT_CHECKDEVICEONLINE) status = CWHARDWARE_STATUS_NOTFOUND;
    DestroySession();
    return status;
  }

  // Only the fatal result stops the initialisation; a source that merely refuses these
  // capabilities is still used.
  for (TW_UINT16 cap : {CAP_FEEDERENABLED, CAP_AUTOMATICSENSEMEDIUM}) {
    if (session.SetCap(cap, TWTY_BOOL, TWON_ONEVALUE, 1) == TWRESULT_BUMMER) {
      session.CloseDS();
      session.m_state = 2;
      DestroySession();
      return CWHARDWARE_STATUS_FAIL;
    }
  }

  if (pinfo && pinfo->Demoire != 0) {
    TWRESULT demoire = session.SendUserInterfaceMessage(MSG_ZEL_DEMOIRE, nullptr);
    DWORD status = 0;
    // A cancel becomes CWHARDWARE_STATUS_USERCANCEL and a busy device
    // CWHARDWARE_STATUS_DRIVERBUSY. Results other than these and the fatal one let the
    // initialisation go on.
    if (demoire == TWRC_CANCEL || demoire == TWRESULT_MAXCONNECTIONS) status = MapTwainResult(demoire);
    if (demoire == TWRESULT_BUMMER) status = CWHARDWARE_STATUS_FAIL;
    if (status != 0) {
      session.CloseDS();
      session.m_state = 2;
      DestroySession();
      return status;
    }
  }

  session.SetCap(CAP_ZEL_CW4SESSION, TWTY_BOOL, TWON_ONEVALUE, 1);
  // Entered only after everything above has succeeded; messages the source sends earlier find no
  // session and are dropped.
  SessionTable::Instance().Insert(&session);
  return CWHARDWARE_STATUS_OK;
}

DWORD CTWAINwrap::Uninitialize() {
  m_inPage = false;
  m_jobEnded = false;
  m_morePages = false;
  if (!m_session) return 0;
  SessionTable::Instance().Remove(m_session->m_id);
  // Each step tests the state itself, so the same sequence serves every state: in state 4 the
  // first three answer a sequence error and only CloseDS reaches the source. The results are
  // ignored.
  m_session->EndXfer(nullptr, nullptr);
  m_session->ResetXfers();
  m_session->DisableDS();
  m_session->CloseDS();
  m_session->m_state = 2;
  DestroySession();
  return 0;
}

// Reports a page whenever the feeder is missing, disabled or cannot tell, so that this is not
// taken for an empty feeder. A fatal result is reported as a failure.
DWORD CTWAINwrap::GetADFStatus() {
  if (m_inPage) return m_morePages ? CWHARDWARE_STATUS_ADF_PAGE : CWHARDWARE_STATUS_ADF_EMPTY;
  if (m_jobEnded) return CWHARDWARE_STATUS_ADF_EMPTY;
  if (!m_session) return CWHARDWARE_STATUS_ADF_PAGE;  // the feeder cannot be asked: a failed read
  FixedValue value;
  TW_UINT16 type = 0;
  TWRESULT result = m_session->GetCapCurrent(CAP_FEEDERENABLED, &value, &type);
  if (result == TWRESULT_BUMMER) return MapTwainResult(result);
  if (result != 0 || type != TWTY_BOOL || value.Raw() == 0) return CWHARDWARE_STATUS_ADF_PAGE;
  result = m_session->GetCapCurrent(CAP_FEEDERLOADED, &value, &type);
  if (result == TWRESULT_BUMMER) return CWHARDWARE_STATUS_FAIL;
  if (result != 0) return CWHARDWARE_STATUS_ADF_PAGE;
  if (type == TWTY_BOOL && value.Raw() == 0) return CWHARDWARE_STATUS_ADF_EMPTY;
  return CWHARDWARE_STATUS_ADF_PAGE;
}


// The low word decides first, and only TWRC_FAILURE looks at the high word: 0x40001 splits into
// return code 1 and condition 4, a busy driver, while 0x10001 ends in the default.
DWORD CTWAINwrap::MapTwainResult(TWRESULT result) {
  switch (ReturnCodeOf(result)) {
    case TWRC_SUCCESS:
    case TWRC_CHECKSTATUS:
    case TWRC_XFERDONE: return CWHARDWARE_STATUS_OK;
    case TWRC_CANCEL: return CWHARDWARE_STATUS_USERCANCEL;
    case TWRC_FAILURE: break;
    default: return CWHARDWARE_STATUS_FAIL;
  }
  switch (ConditionCodeOf(result)) {
    case TWCC_LOWMEMORY:
    case TWCC_NODS: return CWHARDWARE_STATUS_OUT_OF_MEMORY;
    case TWCC_MAXCONNECTIONS: return CWHARDWARE_STATUS_DRIVERBUSY;
    case TWCC_PAPERJAM: return CWHARDWARE_STATUS_PAPERJAM;
    case TWCC_PAPERDOUBLEFEED: return CWHARDWARE_STATUS_DOUBLE_FEED;
    case TWCC_CHECKDEVICEONLINE: return CWHARDWARE_STATUS_NOTFOUND;
    case TWCC_INTERLOCK: return CWHARDWARE_STATUS_LIDOPEN;
    case TWCC_NOMEDIA: return CWHARDWARE_STATUS_ADF_EMPTY;
    case TWCC_ZEL_DOCSKEW: return CWHARDWARE_STATUS_DOCSKEW;
    case TWCC_ZEL_SHIPLOCK: return CWHARDWARE_STATUS_SHIPLOCK;
    case TWCC_ZEL_BLANKPAGE: return CWHARDWARE_STATUS_BLANK_PAGE;
    default: return CWHARDWARE_STATUS_FAIL;
  }
}
