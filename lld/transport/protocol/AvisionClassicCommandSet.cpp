// The commands of the classic framing: 6- and 10-byte command blocks on the bulk pipes.
#include "lld/transport/protocol/AvisionCommandSet.h"
#include "lld/transport/protocol/CAvisionInterface.h"

namespace {

// Turns the driver's framing-neutral calls into the classic operations of one CAvisionInterface.
// Most methods are plain forwards that hand back the command object's result, and the set keeps no
// state beyond its reference to that object. The commands this engine lacks, SendIP and the job
// reservation, succeed without any traffic, so a caller can run one sequence for both engines. The
// constant answers at the end steer that sequence and have to agree with these stubs.
class CAvisionClassicCommandSet final : public CAvisionCommandSet {
 public:
  explicit CAvisionClassicCommandSet(CAvisionInterface& scanner) : m_Scanner(scanner) {}

  bool Inquiry(AvisionInq* pInq) override { return m_Scanner.Inquiry(pInq); }
  bool ReadNVRAM(AvisionNVMData* pNVM) override { return m_Scanner.ReadNVRAM(pNVM); }
  bool SendNVRAM(AvisionNVMData* pNVM) override { return m_Scanner.SendNVRAM(pNVM); }

  bool SetWindow(AvisionWindowParams* pParams) override { return m_Scanner.SetWindow(pParams); }
  bool ReadCalibrationFormat(AvisionCalibrationFormat* pFormat) override {
    return m_Scanner.ReadCalibrationFormat(pFormat);
  }
  bool SendMatrix(const WORD* pwMatrix) override { return m_Scanner.SendMatrix(pwMatrix); }
  bool SendGammaTables(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue, DWORD dwLength) override {
    return m_Scanner.SendGammaTables(pbyRed, pbyGreen, pbyBlue, dwLength);
  }
  bool SendTruncLen(bool bHead, DWORD dwLength) override { return m_Scanner.SendTruncLen(bHead, dwLength); }
  bool SendJPEGQuantizationTables(const BYTE* pbyTables) override {
    return m_Scanner.SendJPEGQuantizationTables(pbyTables);
  }
  bool ReadBackgroundRaster(BYTE* pbyData, DWORD dwLength) override {
    return m_Scanner.ReadBackgroundRaster(pbyData, dwLength);
  }
  bool Scan() override { return m_Scanner.Scan(); }
  // The classic engine has no image-processing block.
  bool SendIP(const BYTE*) override { return true; }

  bool TestUnitReady() override { return m_Scanner.TestUnitReady(); }
  bool MediaCheck(BYTE* pbyStatus) override { return m_Scanner.MediaCheck(pbyStatus, 0); }
  bool ReserveUnit(BYTE byControl) override { return m_Scanner.ReserveUnit(byControl); }
  bool ReleaseUnit(BYTE byControl) override { return m_Scanner.ReleaseUnit(byControl); }
  // The classic engine has no reservation of the job beside the transfer's.
  bool ReserveJob() override { return true; }
  bool ReleaseJob() override { return true; }
  bool ResetUnit() override { return m_Scanner.ResetUnit(); }
  bool ObjectPosition() override { return m_Scanner.ObjectPosition(); }
  bool LampControl(bool bOn) override { return m_Scanner.LampControl(bOn); }
  bool ReadLampStatus(BYTE* pbyStatus) override { return m_Scanner.ReadLampStatus(pbyStatus); }
  bool ReadButtonStatus(AvisionButtonStatus* pStatus) override { return m_Scanner.ReadButtonStatus(pStatus); }
  // Keeps only the low byte, as the New set does with its cast: 0x12C reaches the command object
  // as 0x2C.
  bool SendLEDNum(DWORD dwValue) override { return m_Scanner.SendLEDNum(dwValue & 0xFF); }
  bool SendPowerSavingTime(WORD wMinutes) override { return m_Scanner.SendPowerSavingTime(wMinutes); }
  bool SendPowerOffTime(WORD wMinutes) override { return m_Scanner.SendPowerOffTime(wMinutes); }
  bool SendFlashRAM(const BYTE* pbyBlock, DWORD dwLength) override {
    return m_Scanner.SendFlashRAM(pbyBlock, dwLength);
  }

  // False obliges the caller to send Scan() after reserving the unit; with true here it would
  // leave SCAN out and the page would not start.
  bool StartsPageOnReserve() const override { return false; }
  // Goes with ReserveJob and ReleaseJob above, which send nothing: there is no reservation for the
  // job's end to give back.
  bool HoldsJobReservation() const override { return false; }
  bool HasDuplexTransferMode() const override { return false; }
  bool HasDisplayTexts() const override { return false; }
  bool ReportsCroppedWidth() const override { return false; }
  bool EndsRawPageWithSecondSide() const override { return false; }
  bool LeavesFeedFaultsToNextRead() const override { return false; }
  // Room for one two-byte JPEG marker: a request that would fill a 65536-byte buffer asks for
  // 65534 bytes instead.
  DWORD JpegMarkerRoom() const override { return 2; }

 private:
  CAvisionInterface& m_Scanner;
};

}  // namespace

// The class is local to this source, so callers get it only through this function. They own the
// set, not the command object.
std::unique_ptr<CAvisionCommandSet> MakeClassicCommandSet(CAvisionInterface& scanner) {
  return std::make_unique<CAvisionClassicCommandSet>(scanner);
}
