// Holds a critical section for one scope, also when an exception leaves it.
#pragma once

#include "platform/sync/CriticalSection.h"

class CSectionLock {
 public:
  explicit CSectionLock(CRITICAL_SECTION* section) : m_section(section) { EnterCriticalSection(m_section); }
  ~CSectionLock() { LeaveCriticalSection(m_section); }
  CSectionLock(const CSectionLock&) = delete;
  CSectionLock& operator=(const CSectionLock&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};
