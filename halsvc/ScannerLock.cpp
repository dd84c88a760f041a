#include "halsvc/ScannerLock.h"

#include <utility>

namespace lmn45::halsvc {

ScannerLock::ScannerLock(std::function<HRESULT()> deliver) : m_deliver(std::move(deliver)) {
  ::InitializeCriticalSection(&m_section);
}

ScannerLock::~ScannerLock() { ::DeleteCriticalSection(&m_section); }

void ScannerLock::Enter() {
  ::EnterCriticalSection(&m_section);
  ++m_depth;
}

bool ScannerLock::TryEnter() {
  if (!::TryEnterCriticalSection(&m_section)) return false;
  ++m_depth;
  return true;
}

HRESULT ScannerLock::Leave() {
  HRESULT hr = S_OK;
  // A call that the delivery's driver call dispatches meanwhile enters and leaves again: it
  // leaves with the delivery's entry still held, and delivers nothing.
  if (m_depth == 1 && !m_delivering && HasEvents()) {
    m_delivering = true;
    hr = m_deliver();
    m_delivering = false;
  }
  --m_depth;
  ::LeaveCriticalSection(&m_section);
  return hr;
}

bool ScannerLock::QueueEvent(DWORD code) {
  std::lock_guard<std::mutex> guard(m_eventsLock);
  const bool room = m_events.size() < kQueuedSessionEventsMax;
  if (!room) m_events.pop_front();
  m_events.push_back(code);
  return room;
}

bool ScannerLock::TakeEvent(DWORD* code) {
  std::lock_guard<std::mutex> guard(m_eventsLock);
  if (m_events.empty()) return false;
  *code = m_events.front();
  m_events.pop_front();
  return true;
}

void ScannerLock::PutBackEvent(DWORD code) {
  std::lock_guard<std::mutex> guard(m_eventsLock);
  m_events.push_front(code);
}

bool ScannerLock::HasEvents() const {
  std::lock_guard<std::mutex> guard(m_eventsLock);
  return !m_events.empty();
}

}  // namespace lmn45::halsvc
