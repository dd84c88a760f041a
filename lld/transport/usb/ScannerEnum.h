// Scanner discovery: the present still-image device interfaces whose USB identifiers match.
#pragma once

#include <list>
#include <string>

#include "common/log/LogInterface.h"
#include "platform/base/WinTypes.h"

class CScannerEnum : public CLogClient {
 public:
  CScannerEnum();

  // Walks the present still-image interfaces; true when at least one path was kept in
  // m_ScannerPaths (enumeration order).
  bool FindScanners();
  // True when the path carries "vid_%04x" of m_dwVID and, unless m_dwPID is 0xFFFF, "pid_%04x"
  // of m_dwPID (case-sensitive). m_dwVID 0xFFFF matches nothing.
  bool IsScannerPath(const std::wstring& strPath);

  std::list<std::wstring> m_ScannerPaths;
  DWORD m_dwVID;
  DWORD m_dwPID;
};
