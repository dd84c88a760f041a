// The commands of the New framing: 12-byte command blocks in a vendor request on the control
// pipe.
#include "lld/transport/protocol/AvisionCommandSet.h"
#include "lld/transport/protocol/CAvisionInterface.h"

namespace {

// Sends the shared interface's commands through the New-framing operations of one
// CAvisionInterface and returns their results unchanged. Scan and LampControl have no counterpart
// on this engine and answer true without traffic, so callers need not treat them as failures.
// SendIP and the job reservation, which are empty in the classic set, are forwarded here. The
// answers at the end describe what these methods do, so a method and its answer must change
// together.
class CAvisionNewCommandSet final : public CAvisionCommandSet {
 public:
  explicit CAvisionNewCommandSet(CAvisionInterface& scanner) : m_Scanner(scanner) {}

  bool Inquiry(AvisionInq* pInq) override { return m_Scanner.InquiryNew(pInq); }
  bool ReadNVRAM(AvisionNVMData* pNVM) override { return m_Scanner.ReadNVRAMNew(pNVM); }
  bool SendNVRAM(AvisionNVMData* pNVM) override { return m_Scanner.SendNVRAMNew(pNVM); }

  bool SetWindow(AvisionWindowParams* pParams) override { return m_Scanner.SetWindowNew(pParams); }
  bool ReadCalibrationFormat(AvisionCalibrationFormat* pFormat) override {
    return m_Scanner.ReadCalibrationFormatNew(pFormat);
  }
  bool SendMatrix(const WORD* pwMatrix) override { return m_Scanner.SendMatrixNew(pwMatrix); }
  bool SendGammaTables(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue, DWORD dwLength) override {
    return m_Scanner.SendGammaTablesNew(pbyRed, pbyGreen, pbyBlue, dwLength);
  }
  bool SendTruncLen(bool bHead, DWORD dwLength) override { return m_Scanner.SendTruncLenNew(bHead, dwLength); }
  bool SendJPEGQuantizationTables(const BYTE* pbyTables) override {
    return m_Scanner.SendJPEGQuantizationTablesNew(pbyTables);
  }
  bool ReadBackgroundRaster(BYTE* pbyData, DWORD dwLength) override {
    return m_Scanner.ReadBackgroundRasterNew(pbyData, dwLength);
  }
  // The New engine has no SCAN: the page starts with the transfer's reservation.
  bool Scan() override { return true; }
  bool SendIP(const BYTE* pbyIPBlock) override { return m_Scanner.SendIPNew(pbyIPBlock); }

  bool TestUnitReady() override { return m_Scanner.TestUnitReadyNew(); }
  bool MediaCheck(BYTE* pbyStatus) override { return m_Scanner.MediaCheckNew(pbyStatus); }
  bool ReserveUnit(BYTE byControl) override { return m_Scanner.ReserveUnitNew(byControl); }
  bool ReleaseUnit(BYTE byControl) override { return m_Scanner.ReleaseUnitNew(byControl); }
  // Uses the same operation as the transfer's reservation; the control value 2 marks it as the
  // job's, so ReleaseJob has to pass the same value.
  bool ReserveJob() override { return m_Scanner.ReserveUnitNew(2); }
  bool ReleaseJob() override { return m_Scanner.ReleaseUnitNew(2); }
  bool ResetUnit() override { return m_Scanner.ResetFWNew(); }
  bool ObjectPosition() override { return m_Scanner.ObjectPositionNew(); }
  // The New engine switches its lamp itself.
  bool LampControl(bool) override { return true; }
  bool ReadLampStatus(BYTE* pbyStatus) override { return m_Scanner.ReadLampStatusNew(pbyStatus); }
  bool ReadButtonStatus(AvisionButtonStatus* pStatus) override { return m_Scanner.ReadButtonStatusNew(pStatus); }
  // The cast drops everything above the low byte, so 0x12C is passed on as 0x2C.
  bool SendLEDNum(DWORD dwValue) override { return m_Scanner.SendLEDNumNew(static_cast<BYTE>(dwValue)); }
  bool SendPowerSavingTime(WORD wMinutes) override { return m_Scanner.SendPowerSavingTimeNew(wMinutes); }
  bool SendPowerOffTime(WORD wMinutes) override { return m_Scanner.SendPowerOffTimeNew(wMinutes); }
  bool SendFlashRAM(const BYTE* pbyBlock, DWORD dwLength) override {
    return m_Scanner.SendFlashRAMNew(pbyBlock, dwLength);
  }

  // Has to stay true while Scan() sends nothing: a caller told otherwise would rely on a SCAN that
  // never goes out yet reports success.
  bool StartsPageOnReserve() const override { return true; }
  // With true, the caller must balance ReserveJob with ReleaseJob when the job ends, or the unit
  // stays reserved.
  bool HoldsJobReservation() const override { return true; }
  bool HasDuplexTransferMode() const override { return true; }
  bool HasDisplayTexts() const override { return true; }
  bool ReportsCroppedWidth() const override { return true; }
  bool EndsRawPageWithSecondSide() const override { return true; }
  bool LeavesFeedFaultsToNextRead() const override { return true; }
  // A request that would fill a 65536-byte buffer asks for 65472 bytes here, against 65534 with
  // the classic set.
  DWORD JpegMarkerRoom() const override { return 64; }

 private:
  CAvisionInterface& m_Scanner;
};

}  // namespace

// Returns the set as its base type, so the calling code stays the same whichever framing the
// session uses.
std::unique_ptr<CAvisionCommandSet> MakeNewCommandSet(CAvisionInterface& scanner) {
  return std::make_unique<CAvisionNewCommandSet>(scanner);
}
