// The owner of a scanner object as the scanner sees it: the COM part of a client object, or the
// service module for the service's own scanner.
#pragma once

#include "platform/base/WinTypes.h"

namespace lmn45::halsvc {

class CZELHALScannerBase;

class IHALScannerParent {
 public:
  // Removes and deletes the owner's scanner (the service module: nothing).
  virtual void ReleaseScanner() = 0;
  // Releases the scanners of clients whose process has ended (a client part: nothing).
  virtual void ReapDeadClients() = 0;
  virtual void DisableButtonPolling(CZELHALScannerBase* scanner, DWORD processId) = 0;
  virtual void EnableButtonPolling(CZELHALScannerBase* scanner) = 0;

 protected:
  ~IHALScannerParent() = default;
};

}  // namespace lmn45::halsvc
