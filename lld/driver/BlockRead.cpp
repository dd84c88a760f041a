// Block reading: each Read fills the caller's buffer with the next block of the current job and
// tells where the block stands in it (inside a side, at a side's end, at a page's end with the
// next page prepared, at the job's end). Pages are prepared here, JPEG sides framed as whole
// streams, sides the scanner ended early completed with background, and every failure turned
// into a driver code that leaves the scanner free for the next job.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "common/trace/FuncTrace.h"
#include "lld/driver/DriverCodes.h"
#include "lld/driver/ZELAVisionLLD.h"
#include "lld/driver/jpeg/JfifHeader.h"
#include "lld/driver/jpeg/JfifSide.h"
#include "lld/driver/metadata/MetaData.h"
#include "lld/settings/SettingsGlobals.h"

namespace {


// The block documents' template, XML resource `id` of the module, loaded and compiled once per
// module and shared by every session; null while it cannot be loaded (each block then reports
// that).
std::shared_ptr<const lmn45::lld::metadata::MetaDataTemplate> MetaDataTemplateOf(CZELBaseLLD& lld, UINT id) {
  static std::mutex lock;
  static std::map<UINT, std::shared_ptr<const lmn45::lld::metadata::MetaDataTemplate>> compiled;
  {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = compiled.find(id);
    if (found != compiled.end()) return found->second;
  }
  BSTR text = nullptr;
  if (!lld.GetXMLfromResources(&text, id)) return nullptr;
  auto made = lmn45::lld::metadata::MetaDataTemplate::Compile(text);
  SysFreeString(text);
  std::lock_guard<std::mutex> hold(lock);
  return compiled.emplace(id, std::move(made)).first->second;
}

}  // namespace

DWORD CZELAVisionLLD::Read(BYTE* pbyBufferOut, size_t* pstActualSizeOut, BSTR* pstrMetaOut, DWORD* pdwBoundary) {
  FUNC_TRACE(L"Read");
  if (pstrMetaOut != nullptr) *pstrMetaOut = nullptr;
  if (pbyBufferOut == nullptr || pstActualSizeOut == nullptr || pstrMetaOut == nullptr || pdwBoundary == nullptr) {
    return LLD_ERR_INVALID_PARAMETER;
  }
  const size_t stCapacity = *pstActualSizeOut;
  *pstActualSizeOut = 0;
  // An unlocked session is answered directly: the error handler would count it as locked.
  if (m_ulStatus < ZELLLD_STATUS_LOCKED) {
    LOG_ERROR(L"Read failed because m_ulStatus is %d", m_ulStatus);
    *pdwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
    return LLD_ERR_WRONG_SEQUENCE;
  }
  DWORD dwCode = LLD_ERR_OK;
  try {
    dwCode = ReadBlock(pbyBufferOut, stCapacity, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    if (dwCode == LLD_ERR_READ_BUFFER_TOO_SMALL) return dwCode;
  } catch (LLDError code) {
    dwCode = code;
  } catch (const std::bad_alloc&) {
    LOG_ERROR(L"Read failed because of memory allocation failure");
    dwCode = LLD_ERR_OUT_OF_MEMORY;
  } catch (...) {
    LOG_ERROR(L"Read failed because of an unexpected exception");
    dwCode = LLD_ERR_UNEXPECTED;
  }
  if (dwCode != LLD_ERR_OK) {
    // The error handler: the job ends and the scanner is given back.
    if (*pstrMetaOut != nullptr) {
      SysFreeString(*pstrMetaOut);
      *pstrMetaOut = nullptr;
    }
    m_dwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
    m_Job.m_ulPagesFed = 0;
    m_Job.m_bFilling = false;
    *pstActualSizeOut = 0;
    if (m_Job.m_bReleasePending) {
      UseReleaseTimeout();
      Commands().ReleaseUnit(0);
      m_Job.m_bReleasePending = false;
    }
    m_ulStatus = dwCode == LLD_ERR_LAMP_WARMING_UP ? ZELLLD_STATUS_WARMING_UP : ZELLLD_STATUS_LOCKED;
    *pdwBoundary = ZELLLD_BOUNDARY_END_OF_JOB;
  }
  // 14. The job's end gives the job's own reservation back.
  if (*pdwBoundary == ZELLLD_BOUNDARY_END_OF_JOB && Commands().HoldsJobReservation() &&
      dwCode != LLD_ERR_CANNOT_CONNECT) {
    UseReleaseTimeout();
    if (!Commands().ReleaseJob()) {
      LOG_ERROR(L"CancelOperation failed because m_AvisionScanner.ReleaseUnit(1) failed with %d",
                m_AvisionScanner.m_dwLastError);
      if (dwCode == LLD_ERR_OK) {
        dwCode = m_AvisionScanner.m_dwLastError;
        SysFreeString(*pstrMetaOut);
        *pstrMetaOut = nullptr;
        *pstActualSizeOut = 0;
      }
    }
  }
  return dwCode;
}

DWORD CZELAVisionLLD::ReadBlock(BYTE* pbyBuffer, size_t stCapacity, size_t* pstSize, BSTR* pstrMeta,
                                DWORD* pdwBoundary) {
  if (m_dwBoundary == ZELLLD_BOUNDARY_END_OF_JOB) StartJob();
  BlockRead read = TakePageWindow();
  if (read.jpeg && !m_Job.m_bHeaderSent[read.side]) {
    DeliverJfifHeader(read, pbyBuffer, stCapacity, pstSize, pstrMeta, pdwBoundary);
    return LLD_ERR_OK;
  }
  if (!SizeBlock(read, stCapacity)) {
    *pstSize = 0;
    *pdwBoundary = m_dwBoundary;
    return LLD_ERR_READ_BUFFER_TOO_SMALL;
  }
  if (m_Job.m_bFilling) {
    DeliverFillBlock(read.desc, read.limit, read.expected, pbyBuffer, pstSize, pstrMeta, pdwBoundary);
    return LLD_ERR_OK;
  }
  TransferBlock(read.desc, pbyBuffer, read.request, read.block);
  TakeScannerValues(read);
  CountBlock(read, pbyBuffer, stCapacity);
  EndSideOrPage(read);
  StartFillingEarlyEnd(read);
  if (read.startFill && read.block.bytes == 0) {
    DeliverFillBlock(read.desc, read.limit, read.expected, pbyBuffer, pstSize, pstrMeta, pdwBoundary);
    return LLD_ERR_OK;
  }
  DeliverBlockDocument(read, pstrMeta);
  ChooseNextSide(read);

  m_dwBoundary = read.boundary;
  *pstSize = read.block.bytes;
  *pdwBoundary = read.boundary;
  return LLD_ERR_OK;
}

// 2. A new job.
void CZELAVisionLLD::StartJob() {
  ScanJobState& job = m_Job;
  if (job.m_bDeferredError) {
    // The last job's final page ended with a failure after its data was delivered.
    job.m_bDeferredError = false;
    RaiseLLDError(job.m_dwDeferredError);
  }
  job.ResetJob();
  m_ulPageInJob = 1;
  const DWORD dwCode = PrepareScan();
  if (dwCode != LLD_ERR_OK) {
    LOG_ERROR(L"Read failed because PrepareScan() failed");
    RaiseLLDError(dwCode);
  }
}

// 3. The window of the page.
CZELAVisionLLD::BlockRead CZELAVisionLLD::TakePageWindow() {
  ScanJobState& job = m_Job;
  BlockRead read;
  read.desc = *m_pSettings->GetWindowDescription();
  const AvisionWindowDesc& desc = read.desc;
  read.jpeg = desc.CompressType != 0;
  read.duplex = (desc.SetCapEx1 & kDuplexWindow) != 0;
  read.sideWise = read.duplex && (!job.m_bChunkInterleave || read.jpeg);
  const bool bNewPage = m_dwBoundary == ZELLLD_BOUNDARY_END_OF_PAGE || m_dwBoundary == ZELLLD_BOUNDARY_END_OF_JOB;
  if (bNewPage) {
    if (job.m_bDeferredError) {
      job.m_bDeferredError = false;
      RaiseLLDError(job.m_dwDeferredError);
    }
    job.m_ulBytesPerLine = WindowBytesPerLine(desc);
    job.m_bPageMediaFlag = job.m_bMediaFlag;
    job.m_ulSideBytesPerLine[0] = job.m_ulSideBytesPerLine[1] = job.m_ulBytesPerLine;
    if (m_dwBoundary == ZELLLD_BOUNDARY_END_OF_PAGE) job.ResetPage();
    job.m_bSideEnded[0] = job.m_bSideEnded[1] = false;
    // 4. and 5. Each page starts with the window's first side, as the scanner sends it: at the
    // job's start and at every page's start, raw pages included. Once one side of a page has
    // ended, its blocks keep to the other side (step 13), so the side of a page's last block
    // is the side that ended last, not the next page's first.
    job.m_bBackSide = (desc.SetCapEx1 & kBackOnlyWindow) != 0 && !read.duplex;
  }
  // Blocks of interleaved sides carry both sides and count as the front's.
  read.side = (read.sideWise || !read.duplex) && job.m_bBackSide ? 1 : 0;
  read.other = 1 - read.side;
  read.block.side = read.side;
  return read;
}

// 4. The JFIF header ahead of each JPEG side.
void CZELAVisionLLD::DeliverJfifHeader(BlockRead& read, BYTE* pbyBuffer, size_t stCapacity, size_t* pstSize,
                                       BSTR* pstrMeta, DWORD* pdwBoundary) {
  ScanJobState& job = m_Job;
  const AvisionWindowDesc& desc = read.desc;
  const int side = read.side;
  const DWORD dwHeader = lmn45::lld::jpeg::JfifSideHeaderLength(desc, job.m_bRestartMarkers);
  if (stCapacity < dwHeader) {
    LOG_ERROR(L"Read failed because Actual size is less then header size.");
    RaiseLLDError(LLD_ERR_UNEXPECTED);
  }
  DWORD dwWritten = 0;
  if (!lmn45::lld::jpeg::WriteJfifSideHeader(pbyBuffer, DWORD(std::min<size_t>(stCapacity, 0xFFFFFFFFu)), desc,
                                             job.m_bRestartMarkers, &dwWritten)) {
    LOG_ERROR(L"Read failed because Actual size is less then header size.");
    RaiseLLDError(LLD_ERR_UNEXPECTED);
  }
  job.m_bHeaderSent[side] = true;
  // The header's bytes belong to the side's stream: offsets and the image size count them.
  job.m_ulSideBytes[side] += dwWritten;
  BlockValues header;
  header.side = side;
  header.bytes = dwWritten;
  MakeBlockMetaData(desc, header, pstrMeta);
  if (read.sideWise && job.m_bSidesAlternate) job.m_bBackSide = !job.m_bBackSide;
  m_dwBoundary = ZELLLD_BOUNDARY_DATA;
  *pstSize = dwWritten;
  *pdwBoundary = ZELLLD_BOUNDARY_DATA;
}

// 6. The block size.
bool CZELAVisionLLD::SizeBlock(BlockRead& read, size_t stCapacity) {
  ScanJobState& job = m_Job;
  const AvisionWindowDesc& desc = read.desc;
  const int side = read.side;
  const int other = read.other;
  const DWORD dwBytesPerLine = job.m_ulSideBytesPerLine[side];
  read.limit = DWORD(std::min<size_t>(stCapacity, desc.ImageComp > 2 ? m_dwMaxBlockColor : m_dwMaxBlockOther));
  const DWORD dwWindowLines = WindowLines(desc);
  read.expected = read.sideWise ? dwWindowLines / 2 : dwWindowLines;
  const DWORD dwLineUnit = read.duplex ? 2 : 1;
  if (dwBytesPerLine == 0 || read.limit < dwBytesPerLine * dwLineUnit) {
    LOG_ERROR(L"Read failed because buffer size(%d) is less then 1 line",
              DWORD(std::min<size_t>(stCapacity, 0x7FFFFFFF)));
    RaiseLLDError(LLD_ERR_INVALID_PARAMETER);
  }
  if (!read.jpeg) {
    if (job.m_bCheckLastBlock && job.m_ulLastBlockSize[side] != 0 && job.m_ulLastBlockSize[side] > read.limit) {
      return false;
    }
    DWORD dwLines = read.limit / dwBytesPerLine;
    if (read.duplex) dwLines &= ~DWORD(1);
    const DWORD dwNeeded = read.expected > job.m_ulSideLines[side] ? read.expected - job.m_ulSideLines[side] : 0;
    dwLines = std::min(dwLines, std::max<DWORD>(dwNeeded, 1));
    if (read.sideWise && job.m_bSidesAlternate && !job.m_bChunkInterleave && !job.m_bRestartMarkers &&
        !job.m_bFilling && job.m_ulLastBlockSize[0] != job.m_ulLastBlockSize[1] && job.m_ulLastBlockSize[other] != 0) {
      dwLines = std::max<DWORD>(1, std::min(dwLines, job.m_ulLastBlockSize[other] / dwBytesPerLine));
    }
    read.request = dwLines * dwBytesPerLine;
  } else {
    read.request = read.limit & ~DWORD(63);
    // Room for a marker behind the block.
    if (stCapacity < size_t(read.request) + lmn45::lld::jpeg::kRestartMarkerLength) {
      const DWORD dwRoom = Commands().JpegMarkerRoom();
      read.request = read.request >= dwRoom ? read.request - dwRoom : 0;
    }
    if (read.request == 0) {
      LOG_ERROR(L"Read failed because buffer size(%d) is less then 1 line",
                DWORD(std::min<size_t>(stCapacity, 0x7FFFFFFF)));
      RaiseLLDError(LLD_ERR_INVALID_PARAMETER);
    }
  }
  return true;
}

// 8. The scanner's values.
void CZELAVisionLLD::TakeScannerValues(BlockRead& read) {
  ScanJobState& job = m_Job;
  const BlockValues& block = read.block;
  UseDeviceTimeout();
  // A cropped side's one-line first read says nothing about the sizes the caller reads with.
  if (!block.probe) {
    job.m_ulLastBlockSize[read.side] = read.request;
    if (job.m_ulLastBlockSize[read.other] == 0) job.m_ulLastBlockSize[read.other] = read.request;
  }
  if (block.intervalEnded && !block.endFlag) {
    job.m_ulSideRows[read.side] += block.extendedInfo2;
    DWORD dwAdd = block.extendedInfo2 * block.extendedInfo1 / 64;
    if (read.desc.CompressArg == 1) dwAdd /= 4;
    if (read.desc.CompressArg == 2) dwAdd /= 2;
    job.m_ulSideAddLines[read.side] = dwAdd;
  }
}

// 9. Counting and the markers.
void CZELAVisionLLD::CountBlock(BlockRead& read, BYTE* pbyBuffer, size_t stCapacity) {
  ScanJobState& job = m_Job;
  BlockValues& block = read.block;
  const int side = read.side;
  const DWORD dwBlockBpl = job.m_ulSideBytesPerLine[side];
  read.bytesPerLine = dwBlockBpl;
  block.lines = read.jpeg ? 0 : block.bytes / dwBlockBpl;
  job.m_ulSideLines[side] += block.lines;
  job.m_ulSideBlocks[side] += 1;
  block.sideEnded = block.endFlag || block.blank || (!read.jpeg && job.m_ulSideLines[side] >= read.expected);
  if (!read.jpeg && !block.sideEnded) {
    // A transfer that ended inside a line: the line's bytes so far start the side's next block,
    // so that no byte is lost and every later line keeps its place. A side's last block keeps
    // all of its bytes.
    const DWORD dwWhole = block.lines * dwBlockBpl;
    if (block.bytes > dwWhole) {
      job.m_Carry[side].assign(pbyBuffer + dwWhole, pbyBuffer + block.bytes);
      block.bytes = dwWhole;
    }
  }
  if (read.jpeg && (block.sideEnded || block.intervalEnded)) {
    if (!lmn45::lld::jpeg::AppendSideMarker(pbyBuffer, DWORD(std::min<size_t>(stCapacity, 0xFFFFFFFFu)), block.bytes,
                                            block.intervalEnded, block.sideEnded, job.m_byRestartCount[side])) {
      LOG_ERROR(L"Read failed because there is no room for the JPEG marker");
      RaiseLLDError(LLD_ERR_UNEXPECTED);
    }
  }
  job.m_ulSideBytes[side] += block.bytes;
}

// 10. Side and page ends.
void CZELAVisionLLD::EndSideOrPage(BlockRead& read) {
  ScanJobState& job = m_Job;
  read.otherEnded = job.m_bSideEnded[read.other];
  read.boundary = ZELLLD_BOUNDARY_DATA;
  read.pageEnd = false;
  if (!read.block.sideEnded) return;
  if (!read.sideWise) {
    read.pageEnd = true;
  } else if (!Commands().EndsRawPageWithSecondSide() && !read.jpeg) {
    read.pageEnd = read.side == 1;
  } else {
    read.pageEnd = read.otherEnded;
  }
  if (read.pageEnd) {
    read.boundary = EndPage(read.desc);
  } else {
    read.boundary = ZELLLD_BOUNDARY_END_OF_SIDE;
    // Any end of the side counts toward the page's end, by line count or by the scanner's flag.
    job.m_bSideEnded[read.side] = true;
  }
}

// 11. A side ended early without length detection is completed with background.
void CZELAVisionLLD::StartFillingEarlyEnd(BlockRead& read) {
  ScanJobState& job = m_Job;
  read.startFill = false;
  if (read.jpeg || !read.block.sideEnded || job.m_ulSideLines[read.side] >= read.expected ||
      read.desc.Reserved2[0] == 0) {
    return;
  }
  job.m_dwBoundaryAfterFill = read.boundary;
  job.m_bFillEndsPage = read.pageEnd;
  job.m_bFilling = true;
  job.m_ulFillSide = read.side;
  read.startFill = true;
  read.boundary = ZELLLD_BOUNDARY_DATA;
  m_dwBoundary = ZELLLD_BOUNDARY_DATA;
}

// 12. The block's document.
void CZELAVisionLLD::DeliverBlockDocument(BlockRead& read, BSTR* pstrMeta) {
  ScanJobState& job = m_Job;
  BlockValues& block = read.block;
  block.bytesPerLine = read.bytesPerLine;
  block.metaSideEnded = block.sideEnded && !read.startFill;
  MakeBlockMetaData(read.desc, block, pstrMeta);
  if (read.pageEnd && !read.startFill) {
    ++m_ulPageCounter;
    ++m_ulPageInJob;
    job.m_bSideEnded[0] = job.m_bSideEnded[1] = false;
  }
}

// 13. The side of the next block.
void CZELAVisionLLD::ChooseNextSide(const BlockRead& read) {
  ScanJobState& job = m_Job;
  if (!read.sideWise || read.startFill) return;
  const BlockValues& block = read.block;
  bool bSwitch = false;
  if (job.m_bSidesAlternate && !job.m_bRestartMarkers && !read.otherEnded) bSwitch = true;
  if (job.m_bRestartMarkers && block.intervalEnded && !block.sideEnded && !read.otherEnded) bSwitch = true;
  if ((!job.m_bSidesAlternate || job.m_bRestartMarkers) && block.sideEnded) bSwitch = true;
  if (bSwitch) job.m_bBackSide = !job.m_bBackSide;
}

// 7. The transfer.
void CZELAVisionLLD::TransferBlock(const AvisionWindowDesc& desc, BYTE* pbyBuffer, DWORD dwRequest,
                                   BlockValues& block) {
  ScanJobState& job = m_Job;
  m_ulStatus = ZELLLD_STATUS_TRANSFERRING;
  m_AvisionScanner.m_dwCommandTimeout = m_dwTransferTimeout;
  const int side = block.side;
  std::vector<BYTE>& carry = job.m_Carry[side];
  // A cropped side of the New protocol starts with one line at the window's width; the scanner
  // then tells the side's width, and the block is that read alone, so that each block stays one
  // transfer of one side. Bytes beyond its whole lines start the side's next block.
  const bool bProbe = desc.CompressType == 0 && Commands().ReportsCroppedWidth() && desc.IPCropMode != 0 &&
                      job.m_ulSideBlocks[side] == 0;
  DWORD dwOffset = 0;
  if (bProbe) {
    block.probe = true;
    dwRequest = job.m_ulSideBytesPerLine[side];
  } else if (!carry.empty()) {
    dwOffset = DWORD(std::min<size_t>(carry.size(), dwRequest));
    std::memcpy(pbyBuffer, carry.data(), dwOffset);
    carry.clear();
  }
  DWORD dwDelivered = 0;
  BYTE byEnd = 0;
  BYTE bySecond = 0;
  bool bOk = true;
  if (dwRequest > dwOffset) {
    bOk = ReadImageBlock(pbyBuffer + dwOffset, dwRequest - dwOffset, &dwDelivered, &byEnd, &block.extendedInfo1,
                         &block.extendedInfo2, &block.extendedInfo3, &block.failedCount, &bySecond);
  }
  block.bytes = std::min(dwOffset + dwDelivered, dwRequest);
  block.endFlag = byEnd != 0;
  block.intervalEnded = bySecond != 0;
  if (!bOk) {
    const DWORD dwCode = m_AvisionScanner.m_dwLastError;
    if (dwCode == LLD_ERR_BLANK_PAGE) {
      block.blank = true;
      block.endFlag = true;
      return;
    }
    UseDeviceTimeout();
    LOG_ERROR(L"Read failed because ReadImageData() failed");
    RaiseLLDError(dwCode);
  }
  if (bProbe && !block.endFlag) {
    AvisionSenseData sense{};
    if (m_AvisionScanner.RequestSenseNew(&sense, true) && sense.ASByte != 0) {
      job.m_ulSideBytesPerLine[side] = sense.ASByte;
      job.m_ulBytesPerLine = sense.ASByte;
    }
    const DWORD dwWidth = job.m_ulSideBytesPerLine[side];
    const DWORD dwWhole = block.bytes / dwWidth * dwWidth;
    carry.assign(pbyBuffer + dwWhole, pbyBuffer + block.bytes);
    block.bytes = dwWhole;
  }
}

DWORD CZELAVisionLLD::EndPage(const AvisionWindowDesc& desc) {
  ScanJobState& job = m_Job;
  CScannerSettings_AV& settings = *m_pSettings;
  job.m_bSideEnded[0] = job.m_bSideEnded[1] = false;
  if (job.m_bMediaFlag) ++job.m_ulMediaFlagPages;
  // The block of a page scanned completely is delivered whatever the page's end brings: a
  // failure here is reported by the next Read.
  UseReleaseTimeout();
  if (!Commands().ReleaseUnit(0)) {
    LOG_ERROR(L"Read failed because ReleaseUnit() failed");
    job.m_bReleasePending = false;
    DeferError(m_AvisionScanner.m_dwLastError);
    return desc.PagesPerJob == 1 ? EndJob() : DWORD(ZELLLD_BOUNDARY_END_OF_PAGE);
  }
  job.m_bReleasePending = false;
  ++job.m_ulPagesFed;
  bool bPaper = true;
  if ((desc.ADF & kAdfWindow) != 0) {
    UseDeviceTimeout();
    BYTE byStatus = 0;
    const DWORD dwCode = MediaCheck(&byStatus, 0);
    if (dwCode == LLD_ERR_NO_DOCUMENT) {
      // The feeder reports that no paper is left.
      byStatus = 0;
    } else if (dwCode != LLD_ERR_OK) {
      LOG_ERROR(L"PrepareScan failed because MediaCheck() failed");
      DeferError(dwCode);
      return desc.PagesPerJob == 1 ? EndJob() : DWORD(ZELLLD_BOUNDARY_END_OF_PAGE);
    }
    bPaper = (byStatus & kPaperPresent) != 0;
    if (!bPaper) job.m_ulPagesFed = 0;
  }
  if (m_ulPageInJob == 1 && settings.m_bHasAlternateSource && !settings.m_bADFAndFlatbed) {
    settings.m_bUseAlternateSource = true;
  }
  if (desc.PagesPerJob == 1) return EndJob();
  // The next page is prepared now.
  m_dwBoundary = ZELLLD_BOUNDARY_END_OF_PAGE;
  const DWORD dwCode = PrepareScan();
  if (dwCode == LLD_ERR_OK) return ZELLLD_BOUNDARY_END_OF_PAGE;
  if (dwCode == LLD_ERR_NO_DOCUMENT) return EndJob();
  if (dwCode != LLD_ERR_MULTIFEED &&
      !(Commands().LeavesFeedFaultsToNextRead() && bPaper &&
        (dwCode == LLD_ERR_PAPER_JAM || dwCode == LLD_ERR_ITEM_JAMMED || dwCode == LLD_ERR_MISFEED))) {
    LOG_ERROR(L"Read failed because PrepareScan() failed");
  }
  DeferError(dwCode);
  return ZELLLD_BOUNDARY_END_OF_PAGE;
}

DWORD CZELAVisionLLD::EndJob() {
  m_ulStatus = ZELLLD_STATUS_LOCKED;
  return ZELLLD_BOUNDARY_END_OF_JOB;
}

void CZELAVisionLLD::DeferError(DWORD dwCode) {
  if (m_Job.m_bDeferredError) return;
  m_Job.m_bDeferredError = true;
  m_Job.m_dwDeferredError = dwCode;
}

void CZELAVisionLLD::DeliverFillBlock(const AvisionWindowDesc& desc, DWORD dwLimit, DWORD dwExpected, BYTE* pbyBuffer,
                                      size_t* pstSize, BSTR* pstrMeta, DWORD* pdwBoundary) {
  ScanJobState& job = m_Job;
  const int side = job.m_ulFillSide;
  const bool bSideWise = (desc.SetCapEx1 & kDuplexWindow) != 0 && (!job.m_bChunkInterleave || desc.CompressType != 0);
  const DWORD dwBytesPerLine = job.m_ulSideBytesPerLine[side];
  DWORD dwLines = dwLimit / dwBytesPerLine;
  if (job.m_bChunkInterleave && job.m_ulChunkLines != 0) {
    const DWORD dwUnit = 2 * job.m_ulChunkLines;
    if (dwLines >= dwUnit) dwLines -= dwLines % dwUnit;
  }
  const DWORD dwNeeded = dwExpected > job.m_ulSideLines[side] ? dwExpected - job.m_ulSideLines[side] : 0;
  dwLines = std::min(dwLines, dwNeeded);
  const DWORD dwBytes = dwLines * dwBytesPerLine;
  const bool bKeptBack = job.m_bBackSide;
  job.m_bBackSide = side == 1;
  FillWithBackground(pbyBuffer, dwBytes);
  job.m_bBackSide = bKeptBack;
  job.m_ulSideLines[side] += dwLines;
  job.m_ulSideBytes[side] += dwBytes;
  job.m_ulSideBlocks[side] += 1;
  const bool bDone = job.m_ulSideLines[side] >= dwExpected;

  BlockValues block;
  block.side = side;
  block.bytes = dwBytes;
  block.lines = dwLines;
  block.bytesPerLine = dwBytesPerLine;
  block.metaSideEnded = bDone;
  block.sideEnded = bDone;
  MakeBlockMetaData(desc, block, pstrMeta);

  DWORD dwBoundary = ZELLLD_BOUNDARY_DATA;
  if (bDone) {
    job.m_bFilling = false;
    dwBoundary = job.m_dwBoundaryAfterFill;
    if (job.m_bFillEndsPage) {
      ++m_ulPageCounter;
      ++m_ulPageInJob;
      job.m_bSideEnded[0] = job.m_bSideEnded[1] = false;
      job.m_bBackSide = (desc.SetCapEx1 & kBackOnlyWindow) != 0 && (desc.SetCapEx1 & kDuplexWindow) == 0;
    } else if (bSideWise) {
      job.m_bBackSide = side == 0;
    }
  }
  m_dwBoundary = dwBoundary;
  *pstSize = dwBytes;
  *pdwBoundary = dwBoundary;
}

void CZELAVisionLLD::MakeBlockMetaData(const AvisionWindowDesc& desc, const BlockValues& block, BSTR* pstrMeta) {
  ScanJobState& job = m_Job;
  CScannerSettings_AV& settings = *m_pSettings;
  const auto metaTemplate = MetaDataTemplateOf(*this, m_uMetaDataID);
  lmn45::lld::metadata::MetaDataJob meta;
  meta.metaTemplate = metaTemplate.get();
  meta.currentSettings = settings.m_bstrCurrent;
  meta.currentStamp = settings.m_ullCurrentStamp;
  meta.bytesPerLine = block.bytesPerLine != 0 ? block.bytesPerLine : job.m_ulSideBytesPerLine[block.side];
  meta.pageCounter = m_ulPageCounter;
  meta.pageInJob = m_ulPageInJob;
  meta.mediaFlagPages = job.m_ulMediaFlagPages;
  // The page's own flag: at the page's end the next page's preparation has set the job's anew.
  meta.mediaFlag = job.m_bPageMediaFlag;
  meta.adfAndFlatbed = settings.m_bADFAndFlatbed;
  meta.backSide = block.side == 1;
  meta.sideLines = job.m_ulSideLines[block.side];
  meta.sideBytes = job.m_ulSideBytes[block.side];
  meta.frontSideLines = job.m_ulSideLines[0];
  meta.chunkInterleave = job.m_bChunkInterleave;
  meta.chunkLines = job.m_ulChunkLines;
  meta.abilityEx5 = g_AvisionInq.AbilityEx5;
  meta.headTruncation = settings.m_ulTruncLenHead[settings.m_bUseAlternateSource ? 1 : 0];
  meta.log = this;
  const std::wstring source = settings.GetDocumentSourceID();
  BSTR bstrMeta = nullptr;
  const bool bMade = lmn45::lld::metadata::GenerateMetaData(
      desc, block.lines, block.bytes, block.metaSideEnded, &bstrMeta, source.c_str(), block.extendedInfo1,
      block.extendedInfo2, block.failedCount, block.blank, job.m_bRestartMarkers ? job.m_ulSideAddLines[block.side] : 0,
      meta);
  if (!bMade || bstrMeta == nullptr) {
    LOG_ERROR(L"Read failed because GenerateMetaData() failed");
    RaiseLLDError(LLD_ERR_UNEXPECTED);
  }
  SysFreeString(m_bstrLastMetaData);
  m_bstrLastMetaData = SysAllocStringLen(bstrMeta, SysStringLen(bstrMeta));
  *pstrMeta = bstrMeta;
}
