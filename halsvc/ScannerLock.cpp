#include "halsvc/ScannerLock.h"

#include <utility>

namespace lmn45::halsvc {

ScannerLock::ScannerLock(std::function<HRESULT()> deliver) : m_deliver(std::move(deliver)) {}

ScannerLock::~ScannerLock() = default;

void ScannerLock::TakeOwnership() {
  m_owner = std::this_thread::get_id();
  ++m_depth;
}

void ScannerLock::Enter() {
  std::unique_lock<std::mutex> guard(m_state);
  m_freed.wait(guard, [this] { return Available(); });
  TakeOwnership();
}

bool ScannerLock::TryEnter() {
  std::lock_guard<std::mutex> guard(m_state);
  if (!Available()) return false;
  TakeOwnership();
  return true;
}

HRESULT ScannerLock::Leave() {
  HRESULT hr = S_OK;
  std::unique_lock<std::mutex> guard(m_state);
  // A call that the delivery's driver call dispatches meanwhile enters and leaves again: it
  // leaves with the delivery's entry still held, and delivers nothing. The holder's last leave
  // delivers, and delivers again (a few times at most) while calls that ended meanwhile ask it
  // to: the device that refused an event may be free now. The ask and the holder's decision to
  // let go are both made under the state lock, so no ask goes unseen.
  if (m_depth == 1 && !m_delivering && !m_events.empty()) {
    for (int turn = 0; turn < kDeliveriesPerLeave; ++turn) {
      m_delivering = true;
      m_deliverAgain = false;
      guard.unlock();
      hr = m_deliver();
      guard.lock();
      m_delivering = false;
      if (!m_deliverAgain || m_events.empty()) break;
    }
  }
  if (--m_depth == 0) {
    m_owner = std::thread::id();
    m_freed.notify_all();
  }
  return hr;
}

void ScannerLock::DeliverAfterCall() {
  {
    std::lock_guard<std::mutex> guard(m_state);
    if (m_delivering) {
      m_deliverAgain = true;
      return;
    }
    if (m_events.empty()) return;
    if (!Available()) {
      m_deliverAgain = true;  // the holder delivers at its last leave
      return;
    }
    TakeOwnership();
  }
  Leave();
}

bool ScannerLock::QueueEvent(DWORD code) {
  std::lock_guard<std::mutex> guard(m_state);
  const bool room = m_events.size() < kQueuedSessionEventsMax;
  if (!room) m_events.pop_front();
  m_events.push_back(code);
  return room;
}

bool ScannerLock::TakeEvent(DWORD* code) {
  std::lock_guard<std::mutex> guard(m_state);
  if (m_events.empty()) return false;
  *code = m_events.front();
  m_events.pop_front();
  return true;
}

void ScannerLock::PutBackEvent(DWORD code) {
  std::lock_guard<std::mutex> guard(m_state);
  m_events.push_front(code);
}

}  // namespace lmn45::halsvc
