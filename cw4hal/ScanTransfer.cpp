// Scanning a page: enabling the source and waiting for its transfer, the page's image
// information, memory transfers of whole lines into the application's buffer (RGB turned to
// BGR), the page end and the cancel.
#include <algorithm>
#include <utility>

#include "cw4hal/ScanSteps.h"
#include "cw4hal/TWAINwrap.h"
#include "platform/clock/Clock.h"
#include "platform/thread/Message.h"

namespace {

// Only empty polls of the message queue count towards this limit, and a message does not reset the
// sum. With steps of 10 ms the wait gives up at the 3001st empty poll.
constexpr DWORD kIdleLimitMs = 30000;
constexpr DWORD kIdleStepMs = 10;

}  // namespace

// Works on whole lines only and leaves the padding at each line's end alone: with widthBytes 8 and
// one-byte samples, two pixels are swapped and bytes 6 and 7 stay. Two-byte samples trade places
// as units, so the byte order within a sample is kept.
void SwapRgbToBgr(BYTE* data, uint64_t bytes, LONG widthBytes, int sampleBytes) {
  if (widthBytes <= 0 || sampleBytes <= 0) return;
  const int group = 3 * sampleBytes;
  const LONG groups = widthBytes / group;
  for (uint64_t line = 0; line + static_cast<uint64_t>(widthBytes) <= bytes; line += static_cast<uint64_t>(widthBytes)) {
    BYTE* p = data + line;
    for (LONG g = 0; g < groups; ++g, p += group)
      for (int b = 0; b < sampleBytes; ++b) std::swap(p[b], p[2 * sampleBytes + b]);
  }
}

// Only a fatal result counts as failure. The source is then closed and the state set to 2, so a
// later StartScan is refused by its state check.
bool CTWAINwrap::SendBlock(TW_UINT16 msg, void* block) {
  CTWAINsession* session = Session();
  if (!IsFatal(session->SendUserInterfaceMessage(msg, block))) return true;
  session->CloseDS();
  session->m_state = 2;
  return false;
}

// The results are ignored on purpose of the flow: GetCapCurrent writes its value only on success,
// so a capability the source lacks keeps the default from PageValues.
CTWAINwrap::PageValues CTWAINwrap::ReadPageValues() {
  PageValues values;
  CTWAINsession* session = Session();
  session->GetCapCurrent(CAP_ZEL_PAGEVALUE, &values.pageValue, nullptr);
  session->GetCapCurrent(ICAP_SUPPORTEDSIZES, &values.sizes, nullptr);
  session->GetCapCurrent(ICAP_ORIENTATION, &values.orientation, nullptr);
  return values;
}

// Pumps the thread's messages until the source reports through ProcessEvent or through the
// session's event. OK does not prove that an image is ready: a quit message or a failed event also
// returns it, and StartScan then takes its status from GetImageInfo.
DWORD CTWAINwrap::WaitForTransfer() {
  CTWAINsession* session = Session();
  DWORD idle = 0;
  for (;;) {
    MSG msg{};
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      Sleep(kIdleStepMs);
      idle += kIdleStepMs;
      if (idle > kIdleLimitMs) return CWHARDWARE_STATUS_USERCANCEL;
    } else if (msg.message == WM_QUIT) {
      // The application's quit request stays in its queue for its own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return CWHARDWARE_STATUS_OK;
    } else {
      TW_UINT16 message = MSG_NULL;
      bool isSourceEvent = false;
      TWRESULT result = session->ProcessEvent(&msg, &message, &isSourceEvent);
      if (IsFatal(result) || ReturnCodeOf(result) == TWRC_FAILURE) return CWHARDWARE_STATUS_OK;
      if (isSourceEvent && message == MSG_XFERREADY) return CWHARDWARE_STATUS_OK;
      if (isSourceEvent && message != MSG_NULL) return CWHARDWARE_STATUS_USERCANCEL;
      // A message that belongs to the source was already handled by ProcessEvent, so only the
      // others are dispatched to the application's windows.
      if (!isSourceEvent) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    // A zero timeout makes this a poll, so the loop keeps serving messages while it watches the
    // event. m_message is read only once the event is signalled.
    DWORD wait = WaitForSingleObject(session->m_event, 0);
    if (wait == WAIT_OBJECT_0) {
      if (session->m_message == MSG_XFERREADY) return CWHARDWARE_STATUS_OK;
      return CWHARDWARE_STATUS_USERCANCEL;
    }
    if (wait != WAIT_TIMEOUT) return CWHARDWARE_STATUS_USERCANCEL;
  }
}

DWORD CTWAINwrap::StartScan(_CWSCANINFO* pinfo) {
  CTWAINsession* session = Session();
  if (!pinfo || !session || session->m_state < 4) return CWHARDWARE_STATUS_FAIL;
  PageValues values;
  // True from the first page until EndPage finds no further one or CancelScan runs. Later pages of
  // the same run skip this block, because the source is still enabled, and go straight to the
  // image information.
  if (!m_inPage) {
    // ScanDirection doubles as the double-feed flag: only an address is handed on.
    if (void* block = CWAddressOf(pinfo->ScanDirection); block && !SendBlock(MSG_ZEL_SCANDIRECTIONDATA, block))
      return CWHARDWARE_STATUS_FAIL;
    if (void* block = CWAddressOf(pinfo->RawDataFormat); block && !SendBlock(MSG_ZEL_RAWDATAFORMATDATA, block))
      return CWHARDWARE_STATUS_FAIL;
    values = ReadPageValues();
    m_inPage = true;
    TWRESULT result = session->EnableDS(nullptr);
    DWORD status = MapTwainResult(result);
    if (status != CWHARDWARE_STATUS_OK) return status;
    // Only a plain success needs the wait; another result that maps to OK goes on at once.
    if (result == TWRC_SUCCESS) {
      status = WaitForTransfer();
      if (status != CWHARDWARE_STATUS_OK) return status;
    }
    TW_SETUPMEMXFER setup{};
    session->GetSetupMemXfer(&setup);
  }
  TW_IMAGEINFO image{};
  DWORD status = MapTwainResult(session->GetImageInfo(&image));
  if (status == CWHARDWARE_STATUS_OK) {
    pinfo->WidthPixels = image.ImageWidth;
    pinfo->PixelBits = image.BitsPerPixel;
    // Lines are padded to a multiple of 4 bytes: 1001 pixels of 1 bit need 126 bytes and give 128.
    // The 64-bit product keeps a wide image from overflowing before the division.
    pinfo->WidthBytes =
        static_cast<LONG>(((static_cast<int64_t>(image.BitsPerPixel) * image.ImageWidth + 7) / 8 + 3) / 4 * 4);
    pinfo->Lines = image.ImageLength;
    // Frac counts 65536ths, so 0x8000 is one half: 199.5 becomes 200.
    pinfo->Xresolution = image.XResolution.Whole + (image.XResolution.Frac >= 0x8000 ? 1 : 0);
    pinfo->Yresolution = image.YResolution.Whole + (image.YResolution.Frac >= 0x8000 ? 1 : 0);
    if (image.PixelType == TWPT_BW) pinfo->DataType = CWSCANMODE_BITONAL;
    if (image.PixelType == TWPT_GRAY) pinfo->DataType = image.BitsPerPixel <= 8 ? CWSCANMODE_GREY : CWSCANMODE_GREY16;
    if (image.PixelType == TWPT_RGB) pinfo->DataType = image.BitsPerPixel <= 24 ? CWSCANMODE_COLOR : CWSCANMODE_COLOR48;
    if (image.Compression == TWCP_JPEG) pinfo->Compression |= 1;
    else pinfo->Compression = 0;
  }
  pinfo->LinesScanned = 0;
  // Sides alternate from the second page on. This uses the Duplex value from before the refresh
  // below.
  if (pinfo->PagesScanned != 0 && pinfo->Duplex != 0) pinfo->ActiveSide = 1 - pinfo->ActiveSide;
  ReadExtendedInfo(pinfo, values);
  if (IsFeeder(pinfo->ScanHardware) && (pinfo->ADF > 1 || pinfo->Sheetfed > 1)) {
    FixedValue duplex;
    TW_UINT16 type = 0;
    if (session->GetCapCurrent(CAP_DUPLEXENABLED, &duplex, &type) == 0 && type == TWTY_BOOL)
      pinfo->Duplex = duplex.Raw() != 0 ? 1 : 0;
  } else {
    pinfo->Duplex = 0;
  }
  m_pageBytesDelivered = 0;
  // A page without lines or width has nothing to deliver.
  m_pageBytesExpected = pinfo->Lines > 0 && pinfo->WidthBytes > 0
                            ? static_cast<uint64_t>(pinfo->Lines) * static_cast<uint64_t>(pinfo->WidthBytes)
                            : 0;
  return status;
}

// Returns the bytes placed in the buffer, 0 on failure. The last piece comes back together with
// pageEnded set; a further call returns 0 with pageEnded set again, without asking the source.
LONG CTWAINwrap::ReadScan(_CWSCANINFO* pinfo, BYTE* buffer, LONG size, DWORD* status, bool* pageEnded) {
  *pageEnded = false;
  *status = CWHARDWARE_STATUS_OK;
  CTWAINsession* session = Session();
  if (!pinfo || !session) {
    *status = CWHARDWARE_STATUS_FAIL;
    return 0;
  }
  if (m_pageBytesDelivered >= m_pageBytesExpected) {
    *pageEnded = true;
    return 0;
  }
  // Whole lines only: a line width or buffer size that cannot hold one is refused.
  if (pinfo->WidthBytes <= 0 || size < 0 || !buffer) {
    *status = m_lastReadStatus = CWHARDWARE_STATUS_FAIL;
    return 0;
  }
  TW_IMAGEMEMXFER transfer{};
  transfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  // The length is cut to whole lines, so that the swap below starts each call at a line's first
  // pixel: 1000 bytes with lines of 128 offer the source 896.
  transfer.Memory.Length = static_cast<TW_UINT32>(pinfo->WidthBytes * (size / pinfo->WidthBytes));
  transfer.Memory.TheMem = buffer;
  TWRESULT result = session->ImageMemXfer(&transfer);
  DWORD readStatus = MapTwainResult(result);
  // A source that reports more than the buffer holds is taken at the buffer's length.
  const TW_UINT32 reported = transfer.BytesWritten, length = transfer.Memory.Length;  // packed fields
  TW_UINT32 written = std::min(reported, length);
  m_pageBytesDelivered += written;
  if (readStatus != CWHARDWARE_STATUS_OK) {
    *status = m_lastReadStatus = readStatus;
    return 0;
  }
  // Compressed data is no row of pixels and must not be swapped; below 24 bits there are no RGB
  // triples.
  if ((pinfo->Compression & 0xFFFF) != 1 && pinfo->PixelBits >= 24)
    SwapRgbToBgr(buffer, written, pinfo->WidthBytes, pinfo->PixelBits >= 48 ? 2 : 1);
  // Taken before the count is raised to the expected size below, so it tells the lines really
  // received.
  pinfo->LinesScanned = static_cast<LONG>(m_pageBytesDelivered / static_cast<uint64_t>(pinfo->WidthBytes));
  if (result == TWRC_XFERDONE) {
    PageValues values = ReadPageValues();
    // A source may finish with fewer lines than it announced. Raising the count to the expected
    // size makes the next call report the page end instead of asking for another transfer.
    m_pageBytesDelivered = m_pageBytesExpected;
    *pageEnded = true;
    ReadExtendedInfo(pinfo, values);
  }
  *status = m_lastReadStatus = readStatus;
  return static_cast<LONG>(written);
}

// Value reports the end of the job to the application: 0 here, 1 only when no page follows and
// both the end of the transfer and the last read went well.
DWORD CTWAINwrap::EndPage(_CWSCANINFO* pinfo) {
  if (!pinfo) return CWHARDWARE_STATUS_FAIL;
  pinfo->Value = 0;
  CTWAINsession* session = Session();
  if (!session) return CWHARDWARE_STATUS_OK;
  if (void* block = CWAddressOf(pinfo->ScanDirection); block && !SendBlock(MSG_ZEL_SCANDIRECTIONDATA, block))
    return CWHARDWARE_STATUS_FAIL;
  bool more = false;
  TW_UINT32 endOfJob = 0;
  DWORD status = MapTwainResult(session->EndXfer(&more, &endOfJob));
  m_morePages = more;
  pinfo->Endorser = static_cast<LONG>(endOfJob);
  // The source stays enabled and m_inPage stays true, which lets the next StartScan pick up the
  // following page directly.
  if (more && status == CWHARDWARE_STATUS_OK) return CWHARDWARE_STATUS_OK;
  m_inPage = false;
  if (status == CWHARDWARE_STATUS_OK && m_lastReadStatus == CWHARDWARE_STATUS_OK) {
    m_jobEnded = true;
    pinfo->Value = 1;
  }
  session->DisableDS();
  return status;
}

// The order follows the TWAIN states downwards: end the current transfer, drop the pending ones,
// then disable the source. Results are ignored so that each step is tried.
DWORD CTWAINwrap::CancelScan() {
  if (CTWAINsession* session = Session()) {
    session->EndXfer(nullptr, nullptr);
    session->ResetXfers();
    session->DisableDS();
  }
  m_inPage = false;
  m_morePages = false;
  m_jobEnded = true;
  return CWHARDWARE_STATUS_OK;
}
