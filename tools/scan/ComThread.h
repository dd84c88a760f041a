// COM on the calling thread for the life of the object (a thread that has it already keeps it).
#pragma once

#include "platform/com/Com.h"

namespace lmn45::tools {

class ComThread {
 public:
  ComThread() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComThread() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

}  // namespace lmn45::tools
