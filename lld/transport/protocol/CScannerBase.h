// Any scanner command object: holds the device pointers of its channel and writes command dumps.
#pragma once

#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

class CDevice;
class CUSBDevice;
class CSCSIDevice;

// Device kinds of SetDeviceObject.
constexpr DWORD SCANNER_DEVICE_USB = 0;
constexpr DWORD SCANNER_DEVICE_SCSI = 1;

class CScannerBase : public CLogClient {
 public:
  CScannerBase();
  virtual ~CScannerBase();
  CScannerBase(const CScannerBase&) = delete;
  CScannerBase& operator=(const CScannerBase&) = delete;

  // Binds the command object to a device object of the given kind (0 USB, 1 SCSI).
  virtual bool SetDeviceObject(CDevice* pDevice, DWORD dwKind);
  // Runs one command; the base class sends nothing and answers false.
  virtual bool ExecuteCommand(const BYTE* pbyCommand, DWORD dwCommandLength, BYTE* pbyData,
                              DWORD dwDataLength, DWORD dwDirection);

  // Every command goes through here: logs, dumps and runs ExecuteCommand on a USB channel.
  bool DoSCSICommand(const BYTE* pbyCommand, DWORD dwCommandLength, BYTE* pbyData, DWORD dwDataLength,
                     DWORD dwDirection);

  CUSBDevice* m_pUSBDevice = nullptr;
  CSCSIDevice* m_pSCSIDevice = nullptr;

 protected:
  // The data channel's information bit is set and a log object is bound.
  bool DataDumpWanted();
  // Writes one information entry of the data channel.
  void DataDump(const std::wstring& text);

  void DumpBeforeCommand(const BYTE* pbyCommand, DWORD dwCommandLength, const BYTE* pbyData,
                         DWORD dwDataLength, DWORD dwDirection);
  void DumpAfterCommand(const BYTE* pbyCommand, DWORD dwCommandLength, const BYTE* pbyData,
                        DWORD dwDataLength, DWORD dwDirection);
};
