// The scanner's commands in the framing of one session, behind one interface. The driver takes
// the set of its framing once, when the session opens, and calls the commands through it; each
// set forwards to the command object's operation of its framing.
//
// Where the classic and the New engine differ in more than the command called, the set says so
// here: a command that only one engine has is sent by that engine's set alone, while the other
// set sends nothing and answers true; and the questions at the end name what a caller does
// differently around the commands.
#pragma once

#include <memory>

#include "lld/transport/protocol/AvisionRecords.h"
#include "platform/base/WinTypes.h"

class CAvisionCommandSet {
 public:
  virtual ~CAvisionCommandSet() = default;

  // Inquiry and non-volatile data.
  virtual bool Inquiry(AvisionInq* pInq) = 0;
  virtual bool ReadNVRAM(AvisionNVMData* pNVM) = 0;
  // The classic command turns the record into wire order in place.
  virtual bool SendNVRAM(AvisionNVMData* pNVM) = 0;

  // Scan path.
  virtual bool SetWindow(AvisionWindowParams* pParams) = 0;
  virtual bool ReadCalibrationFormat(AvisionCalibrationFormat* pFormat) = 0;
  virtual bool SendMatrix(const WORD* pwMatrix) = 0;
  virtual bool SendGammaTables(const BYTE* pbyRed, const BYTE* pbyGreen, const BYTE* pbyBlue, DWORD dwLength) = 0;
  virtual bool SendTruncLen(bool bHead, DWORD dwLength) = 0;
  virtual bool SendJPEGQuantizationTables(const BYTE* pbyTables) = 0;
  virtual bool ReadBackgroundRaster(BYTE* pbyData, DWORD dwLength) = 0;
  // SCAN: the classic engine only. The New engine starts the page when the unit is reserved for
  // the transfer; its set sends nothing.
  virtual bool Scan() = 0;
  // SEND IP (the window's 36-byte image-processing block): the New engine only; the classic set
  // sends nothing.
  virtual bool SendIP(const BYTE* pbyIPBlock) = 0;

  // Device control.
  virtual bool TestUnitReady() = 0;
  // The classic command asks check type 0.
  virtual bool MediaCheck(BYTE* pbyStatus) = 0;
  virtual bool ReserveUnit(BYTE byControl) = 0;
  virtual bool ReleaseUnit(BYTE byControl) = 0;
  // The job's own reservation, RESERVE UNIT and RELEASE UNIT with control value 2: the New engine
  // only; the classic set sends nothing.
  virtual bool ReserveJob() = 0;
  virtual bool ReleaseJob() = 0;
  // RESET UNIT (classic) or RESET FW (New).
  virtual bool ResetUnit() = 0;
  virtual bool ObjectPosition() = 0;
  // The lamp switch: the classic engine only; the New engine runs its lamp itself and its set
  // sends nothing.
  virtual bool LampControl(bool bOn) = 0;
  virtual bool ReadLampStatus(BYTE* pbyStatus) = 0;
  virtual bool ReadButtonStatus(AvisionButtonStatus* pStatus) = 0;
  // The classic command sends the value's low byte in a 4-byte field, the New one a byte.
  virtual bool SendLEDNum(DWORD dwValue) = 0;
  virtual bool SendPowerSavingTime(WORD wMinutes) = 0;
  virtual bool SendPowerOffTime(WORD wMinutes) = 0;
  virtual bool SendFlashRAM(const BYTE* pbyBlock, DWORD dwLength) = 0;

  // What the engines do differently around the commands; true for the New engine, false for the
  // classic one, unless said otherwise.
  // The page starts with the transfer's RESERVE UNIT; no SCAN follows it.
  virtual bool StartsPageOnReserve() const = 0;
  // The job holds a reservation of its own (ReserveJob), which the job's end gives back.
  virtual bool HoldsJobReservation() const = 0;
  // READ DUPLEX TRANSFER MODE tells how the sides of a duplex page arrive.
  virtual bool HasDuplexTransferMode() const = 0;
  // The device keeps display texts that are read and written with the New READ and SEND.
  virtual bool HasDisplayTexts() const = 0;
  // A cropped side tells its width by REQUEST SENSE after its first line.
  virtual bool ReportsCroppedWidth() const = 0;
  // A side-wise raw duplex page ends with the end of whichever side ends second; false: with the
  // end of its back side.
  virtual bool EndsRawPageWithSecondSide() const = 0;
  // A jam or misfeed met while the next page is prepared, with paper in the feeder, is left to
  // the next read without an error line of its own.
  virtual bool LeavesFeedFaultsToNextRead() const = 0;
  // The bytes a JPEG request gives up when the caller's buffer has no room for a marker behind
  // it: 64 (New), 2 (classic).
  virtual DWORD JpegMarkerRoom() const = 0;
};

class CAvisionInterface;

// The set of each framing, sending through the command object, which outlives the set.
std::unique_ptr<CAvisionCommandSet> MakeClassicCommandSet(CAvisionInterface& scanner);
std::unique_ptr<CAvisionCommandSet> MakeNewCommandSet(CAvisionInterface& scanner);
