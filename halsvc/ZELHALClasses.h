// The ten COM classes of the service, ZELHALLMN45_0 to ZELHALLMN45_9 (one per instance digit,
// kQB_CLS_CZELHALSCANNER_0 to _9): each object offers IZELHAL, IDispatch and
// IConnectionPointContainer with one IZELHALEvents connection point, and carries a
// CHALScannnerT part that owns the client's scanner object.
#pragma once

#include <atomic>
#include <mutex>

#include "halsvc/HALScannerParent.h"
#include "halsvc/ZELHALScannerBase.h"
#include "platform/com/ClassFactory.h"

namespace lmn45::halsvc {

class CZELHALServiceModuleT;

// The COM part of a client object: owns the scanner, keeps it while calls on it run.
class CHALScannnerT : public IHALScannerParent {
 public:
  explicit CHALScannnerT(CZELHALServiceModuleT* module);
  virtual ~CHALScannnerT();
  CHALScannnerT(const CHALScannnerT&) = delete;
  CHALScannnerT& operator=(const CHALScannnerT&) = delete;

  // Creates the scanner and enters it in the module's client list; false without memory.
  bool CreateScanner(const std::wstring& symbolicName, const std::wstring& driverFileName);

  void ReleaseScanner() override;
  void ReapDeadClients() override {}
  void DisableButtonPolling(CZELHALScannerBase* scanner, DWORD processId) override;
  void EnableButtonPolling(CZELHALScannerBase* scanner) override;

  // The scanner while a call runs on it (null once it is released): released scanners are
  // deleted only once no call runs on them. Calls run on the object's apartment and the
  // release may come from another thread (reaping), so the count is kept under a lock.
  class CallScope {
   public:
    explicit CallScope(CHALScannnerT* part);
    ~CallScope();
    CZELHALScanner* Scanner() const { return m_scanner; }

   private:
    CHALScannnerT* m_part;
    CZELHALScanner* m_scanner;
  };

  CZELHALServiceModuleT* Module() const { return m_pModule; }

 private:
  CZELHALServiceModuleT* m_pModule;
  std::mutex m_stateLock;  // m_pScanner, m_calls and m_released; taken after the client list's lock
  CZELHALScanner* m_pScanner = nullptr;
  int m_calls = 0;
  bool m_released = false;  // out of the client list; deleted by the last call that runs on it
};

// The class object of the instance digit whose CLSID this is, or null.
IClassFactory* ClassObjectOf(REFCLSID clsid);
// Live client objects of the process.
int LiveClientObjects();
// Called (on the releasing thread) each time the last live object or server lock goes (the
// class objects' LockServer); null for none.
void SetLastObjectOrLockReleased(void (*handler)());

}  // namespace lmn45::halsvc
