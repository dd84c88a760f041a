// The TWAIN wrapper of one hardware object: at most one source session at a time, the page
// and job flags of a scan, and the translation of TWAIN results into hardware statuses. The
// scan operations are not offered yet and answer CWHARDWARE_STATUS_NOTSUPPORTED.
#pragma once

#include <memory>

#include "common/log/LogInterface.h"
#include "cw4hal/TWAINsession.h"
#include "interfaces/CW4Records.h"

class CTWAINwrap : public CLogClient {
 public:
  CTWAINwrap();
  ~CTWAINwrap() override;

  virtual DWORD Initialize(_CWSCANINFO* pinfo, const wchar_t* sourcePath);
  virtual DWORD Uninitialize();
  virtual DWORD GetADFStatus();
  virtual DWORD ConfigScan(_CWSCANINFO* pinfo);
  virtual DWORD ConfigDSData(_CWSCANINFO* pinfo);
  virtual DWORD StartScan(_CWSCANINFO* pinfo);
  // The bytes delivered; *status the read's status, *pageEnded whether the page ended.
  virtual LONG ReadScan(_CWSCANINFO* pinfo, BYTE* buffer, LONG size, DWORD* status, bool* pageEnded);
  virtual DWORD EndPage(_CWSCANINFO* pinfo);
  virtual DWORD CancelScan();
  virtual DWORD BuildGammaTable(_CWSCANINFO* pinfo, TW_ELEMENT8* table);
  virtual DWORD MapTwainResult(TWRESULT result);

  TW_UINT32 SessionId() const { return m_sessionId; }
  CTWAINsession* Session() { return m_session.get(); }

 protected:
  TW_UINT32 m_sessionId = 0;
  bool m_inPage = false;
  bool m_jobEnded = false;
  bool m_morePages = false;
  DWORD m_pageBytesDelivered = 0;
  DWORD m_pageBytesExpected = 0;
  DWORD m_lastReadStatus = 0;

 private:
  // Closes the source (when open), ends the session and leaves the wrapper without one.
  void DestroySession();

  std::unique_ptr<CTWAINsession> m_session;
};

// The wrapper of this model: only its gamma table differs.
class CTWAINwrapOver : public CTWAINwrap {
 public:
  DWORD BuildGammaTable(_CWSCANINFO* pinfo, TW_ELEMENT8* table) override;
};
