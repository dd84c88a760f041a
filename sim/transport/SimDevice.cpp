/*
 * Simulates a USB device inside the process. A request submitted through a channel first meets the
 * injected faults, then is answered by the model or from the queues of bulk data and events, and
 * Finish records it in the transcript. One recursive lock guards all of this state. Finish only
 * collects the completion; the outermost SimSection of the thread runs it after unlocking, so a
 * completion can submit the next request. The bus thread is started for the first request that a
 * fault defers.
 */
#include "sim/transport/SimDevice.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <list>
#include <thread>

#include "platform/base/WinError.h"
#include "platform/usb/ModelUsbIds.h"
#include "platform/usb/UsbScan.h"
#include "sim/transport/SimDescriptors.h"

namespace lmn45::sim {

using platform::usb::IUsbChannel;
using platform::usb::UsbCompletion;
using platform::usb::UsbDeviceIdentity;
using platform::usb::UsbRequest;
using platform::usb::UsbRequestKind;
using platform::usb::UsbResult;

namespace {

// Open is not among the results: it has no request kind, and SimDevice::Open records that
// operation itself.
SimOperation OperationOf(UsbRequestKind kind) {
  switch (kind) {
    case UsbRequestKind::BulkIn: return SimOperation::BulkIn;
    case UsbRequestKind::BulkOut: return SimOperation::BulkOut;
    case UsbRequestKind::Control: return SimOperation::Control;
    case UsbRequestKind::ResetPipe: return SimOperation::ResetPipe;
    case UsbRequestKind::WaitEvent: return SimOperation::WaitEvent;
  }
  return SimOperation::BulkIn;
}

// Completions collected while the device's lock is held; the outermost section of the thread
// runs them after it has let the lock go, so that no completion runs under the device's lock.
thread_local std::vector<std::function<void()>>* t_completions = nullptr;

}  // namespace

// One submitted request. While it waits it is in one of the four lists of State, and it is taken
// off before Finish. The channel is a raw pointer, which holds because a channel's destructor
// finishes its waiting requests first.
struct SimDevice::Pending {
  Channel* channel = nullptr;
  uint64_t id = 0;
  SimOperation operation = SimOperation::BulkIn;
  UsbRequest request;
  UsbCompletion done;
  DWORD limit = 0xFFFFFFFFu;  // a Short fault's cap on the bytes moved
};

// One queued device transfer: the host's reads take its bytes from `taken` on.
struct QueuedTransfer {
  std::vector<BYTE> bytes;
  size_t taken = 0;
  size_t Left() const { return bytes.size() - taken; }
};

// Data and the requests for it do not wait side by side: whoever adds to bulkIn or reads calls
// ServeReads, and whoever adds to events or waits calls ServeWaits, so one of each pair is empty
// when the section ends.
struct SimDevice::State {
  // Recursive because the model is called with the lock held and may call back, for instance into
  // QueueBulkIn, which locks again.
  mutable std::recursive_mutex lock;
  bool present = true;
  unsigned nextChannel = 1;
  // Not owned: Open adds a channel, and the channel's destructor takes it out through DropChannel.
  std::vector<Channel*> channels;
  std::deque<QueuedTransfer> bulkIn;  // one entry per queued device transfer
  std::deque<std::vector<BYTE>> events;
  std::list<std::shared_ptr<Pending>> reads;     // bulk-in reads waiting for data
  std::list<std::shared_ptr<Pending>> waits;     // event waits
  std::list<std::shared_ptr<Pending>> held;      // held until cancelled
  std::list<std::shared_ptr<Pending>> deferred;  // handed to the bus thread
  std::vector<SimFault> faults;
  std::deque<SimTransfer> transcript;
  size_t transcriptBytes = 0;  // data bytes of the kept transfers
  size_t transcriptEntries = SimDevice::kDefaultTranscriptEntries;
  size_t transcriptDataBytes = SimDevice::kDefaultTranscriptBytes;

  std::function<void(bool)> presenceListener;

  std::thread bus;
  // The _any kind is needed to wait on a recursive mutex. The wait unlocks it once, so the waiting
  // thread must hold it exactly once.
  std::condition_variable_any busWake;
  bool busStop = false;
};

// Locks the device; the outermost section of a thread runs the collected completions at its end.
class SimSection {
 public:
  explicit SimSection(std::recursive_mutex& lock) : m_lock(lock) {
    m_lock.lock();
    if (t_completions == nullptr) {
      t_completions = &m_completions;
      m_outermost = true;
    }
  }
  ~SimSection() {
    if (!m_outermost) {
      m_lock.unlock();
      return;
    }
    // Reset before the completions run: one that calls the device again then opens an outermost
    // section of its own, instead of adding to the vector that the loop below is walking.
    t_completions = nullptr;
    m_lock.unlock();
    for (auto& completion : m_completions) completion();
  }

 private:
  std::recursive_mutex& m_lock;
  std::vector<std::function<void()>> m_completions;
  bool m_outermost = false;
};

// The shared pointer keeps the device alive as long as a channel exists. Unplugging sets `dead`
// and nothing clears it, so after a replug the host has to open a new channel.
class SimDevice::Channel final : public IUsbChannel {
 public:
  Channel(std::shared_ptr<SimDevice> device, unsigned number) : m_device(std::move(device)), m_number(number) {}

  ~Channel() override {
    // The section is a local, so it unlocks and runs the aborted requests' completions before the
    // member m_device is released, which may be the last reference to the device that owns the
    // lock.
    SimSection section(m_device->m_state->lock);
    m_device->DropChannel(this);
  }

  void Submit(uint64_t id, UsbRequest request, UsbCompletion done) override {
    auto pending = std::make_shared<Pending>();
    pending->channel = this;
    pending->id = id;
    // Read before the request is moved away in the next line.
    pending->operation = OperationOf(request.kind);
    pending->request = std::move(request);
    pending->done = std::move(done);
    m_device->Submit(pending);
  }

  void Cancel(uint64_t id) override { m_device->Cancel(this, id); }

  unsigned Number() const { return m_number; }
  bool dead = false;

 private:
  std::shared_ptr<SimDevice> m_device;
  unsigned m_number;
};

// Gives null for an invalid serial or a missing model. The model is attached once the shared
// pointer exists, and the device has to be owned by one because Open calls shared_from_this.
std::shared_ptr<SimDevice> SimDevice::Create(const std::wstring& serial, std::shared_ptr<ISimDeviceModel> model) {
  if (!platform::usb::IsValidSerial(serial) || model == nullptr) return nullptr;
  std::shared_ptr<SimDevice> device(new SimDevice(serial, std::move(model)));
  device->m_model->Attach(device.get());
  return device;
}

SimDevice::SimDevice(std::wstring serial, std::shared_ptr<ISimDeviceModel> model)
    : m_state(std::make_unique<State>()), m_serial(std::move(serial)), m_model(std::move(model)) {}

SimDevice::~SimDevice() {
  {
    // The flag is set under the lock so that the bus thread cannot miss it between testing its
    // condition and going to sleep. The join comes after unlocking, since that thread needs the
    // lock to wake up.
    std::lock_guard<std::recursive_mutex> guard(m_state->lock);
    m_state->busStop = true;
  }
  m_state->busWake.notify_all();
  if (m_state->bus.joinable()) m_state->bus.join();
}

UsbDeviceIdentity SimDevice::Identity() const {
  return UsbDeviceIdentity{LMN45_USB_VENDOR_ID, LMN45_USB_PRODUCT_ID, m_serial};
}

bool SimDevice::IsPresent() const {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  return m_state->present;
}

DWORD SimDevice::Open(std::unique_ptr<IUsbChannel>& channel) {
  SimSection section(m_state->lock);
  State& s = *m_state;
  SimTransfer record;
  record.operation = SimOperation::Open;
  const SimFault* fault = TakeFault(SimOperation::Open);
  // A disconnect fault takes effect through the test below, so the open fails with
  // ERROR_FILE_NOT_FOUND like one on an absent device. On failure `channel` is left as it was, and
  // the attempt is recorded either way.
  if (fault != nullptr && fault->action == SimFaultAction::Disconnect) UnplugLocked();
  if (!s.present) {
    record.error = ERROR_FILE_NOT_FOUND;
  } else if (fault != nullptr && fault->action == SimFaultAction::Fail) {
    record.error = fault->error;
  } else {
    auto made = std::make_unique<Channel>(shared_from_this(), s.nextChannel++);
    record.channel = made->Number();
    s.channels.push_back(made.get());
    channel = std::move(made);
  }
  const DWORD error = record.error;
  Record(std::move(record));
  return error;
}

// Counts this operation against the faults and returns the one that fires, or null. Every matching
// fault that still has skips loses one, even when another fires; of those without skips the first
// in the list fires. With skip 2 and count 1, two operations pass, the third meets the fault, and
// the fault is then removed.
const SimFault* SimDevice::TakeFault(SimOperation operation) {
  State& s = *m_state;
  const SimFault* fired = nullptr;
  for (SimFault& fault : s.faults) {
    if (fault.operation != operation || fault.count == 0) continue;
    if (fault.skip > 0) {
      --fault.skip;
    } else if (fired == nullptr) {
      --fault.count;
      // The caller gets a pointer to this copy because the erase below may remove or move the
      // entry itself. It holds until the next fault fires.
      m_firedFault = fault;
      fired = &m_firedFault;
    }
  }
  s.faults.erase(std::remove_if(s.faults.begin(), s.faults.end(), [](const SimFault& f) { return f.count == 0; }),
                 s.faults.end());
  return fired;
}

void SimDevice::Submit(const std::shared_ptr<Pending>& pending) {
  SimSection section(m_state->lock);
  State& s = *m_state;
  // Tested before TakeFault, so that a request refused here uses up no fault.
  if (!s.present || pending->channel->dead) {
    Finish(pending, ERROR_DEVICE_NOT_CONNECTED, {}, 0);
    return;
  }
  const SimFault* fault = TakeFault(pending->operation);
  if (fault == nullptr) {
    Process(pending);
    return;
  }
  switch (fault->action) {
    case SimFaultAction::Fail:
      Finish(pending, fault->error, {}, 0);
      return;
    case SimFaultAction::Disconnect:
      // This finishes the requests in the lists. The current one is in none of them yet and needs
      // its own Finish.
      UnplugLocked();
      Finish(pending, ERROR_DEVICE_NOT_CONNECTED, {}, 0);
      return;
    case SimFaultAction::PendForever:
      // Left until it is cancelled, its channel is closed or the device is unplugged; ClearFaults
      // does not let it go.
      s.held.push_back(pending);
      return;
    case SimFaultAction::PendThenComplete:
      s.deferred.push_back(pending);
      if (!s.bus.joinable()) s.bus = std::thread([this] { BusLoop(); });
      s.busWake.notify_all();
      return;
    case SimFaultAction::Short:
      // Process applies the limit to bulk transfers only; control requests and event waits ignore
      // it.
      pending->limit = fault->length;
      Process(pending);
      return;
  }
}

void SimDevice::BusLoop() {
  State& s = *m_state;
  for (;;) {
    // A new section for each round, so that the completions of one request run, with the lock
    // released, before the next is taken. The wait also gives the lock up while it sleeps.
    SimSection section(s.lock);
    s.busWake.wait(s.lock, [&] { return s.busStop || !s.deferred.empty(); });
    if (s.busStop) return;
    std::shared_ptr<Pending> pending = s.deferred.front();
    s.deferred.pop_front();
    if (!s.present || pending->channel->dead) {
      Finish(pending, ERROR_DEVICE_NOT_CONNECTED, {}, 0);
    } else {
      Process(pending);
    }
  }
}

// Carries out a request that no fault has stopped. It runs with the lock held, and so do the calls
// into the model.
void SimDevice::Process(const std::shared_ptr<Pending>& pending) {
  State& s = *m_state;
  UsbRequest& request = pending->request;
  switch (pending->operation) {
    case SimOperation::BulkOut: {
      // With 20 bytes to write and a limit of 8, the model sees the first 8 and the host is told
      // that 8 were moved.
      size_t size = std::min<size_t>(request.out.size(), pending->limit);
      std::vector<BYTE> taken(request.out.begin(), request.out.begin() + static_cast<std::ptrdiff_t>(size));
      DWORD error = m_model->OnBulkOut(taken.data(), taken.size());
      DWORD moved = error == 0 ? static_cast<DWORD>(taken.size()) : 0;
      // A refused write leaves no data in the transcript, though `requested` still shows its size.
      if (error != 0) taken.clear();
      Finish(pending, error, std::move(taken), moved);
      return;
    }
    case SimOperation::Control: {
      bool in = (request.setup.bmRequestType & 0x80) != 0;
      std::vector<BYTE> data = in ? std::vector<BYTE>() : request.out;
      // The device answers the standard descriptor requests itself; the rest is the model's.
      DWORD error = 0;
      if (!AnswerStandardRequest(request.setup, m_serial, data, error)) error = m_model->OnControl(request.setup, data);
      if (error != 0) {
        Finish(pending, error, {}, 0);
      } else if (in) {
        // The answer is cut to the smallest of the three: the 18-byte device descriptor asked for
        // with a wLength of 8 arrives as its first 8 bytes.
        size_t size = std::min<size_t>({data.size(), request.setup.wLength, request.inLength});
        data.resize(size);
        Finish(pending, 0, std::move(data), static_cast<DWORD>(size));
      } else {
        DWORD moved = static_cast<DWORD>(data.size());
        Finish(pending, 0, std::move(data), moved);
      }
      return;
    }
    case SimOperation::ResetPipe: {
      DWORD pipe = request.pipe;
      // Drops what the host has not read yet but leaves waiting reads in place. It comes before
      // the call to the model, so data that the model queues on the reset is kept.
      if (pipe == READ_DATA_PIPE || pipe == ALL_PIPE) s.bulkIn.clear();
      m_model->OnPipeReset(pipe);
      Finish(pending, 0, {}, 0);
      return;
    }
    case SimOperation::WaitEvent:
      s.waits.push_back(pending);
      ServeWaits();
      return;
    case SimOperation::BulkIn:
      // The model is asked for data only when none is queued, and is told how much this read can
      // take. If it queues nothing, the read stays in the list until data comes.
      if (s.bulkIn.empty()) m_model->OnBulkInRequest(std::min<size_t>(request.inLength, pending->limit));
      s.reads.push_back(pending);
      ServeReads();
      return;
    case SimOperation::Open:
      return;
  }
}

// Pairs the oldest read with the oldest transfer until either runs out. A read never spans two
// transfers: with 100 bytes queued, reads of 64 get 64 and then 36, even if another transfer
// follows.
void SimDevice::ServeReads() {
  State& s = *m_state;
  while (!s.reads.empty() && !s.bulkIn.empty()) {
    std::shared_ptr<Pending> read = s.reads.front();
    s.reads.pop_front();
    QueuedTransfer& front = s.bulkIn.front();
    size_t size = std::min<size_t>({front.Left(), read->request.inLength, read->limit});
    std::vector<BYTE> data;
    // Moving the bytes is possible only if no earlier read took part of them and this one takes
    // them all.
    if (front.taken == 0 && size == front.bytes.size()) {
      data = std::move(front.bytes);  // the read takes the whole transfer: no copy
      s.bulkIn.pop_front();
    } else {
      auto from = front.bytes.begin() + static_cast<std::ptrdiff_t>(front.taken);
      data.assign(from, from + static_cast<std::ptrdiff_t>(size));
      front.taken += size;
      if (front.Left() == 0) s.bulkIn.pop_front();
    }
    Finish(read, 0, std::move(data), static_cast<DWORD>(size));
  }
}

// Each event answers one wait. Bytes beyond the wait's length are dropped, unlike bulk data, whose
// rest stays for the next read.
void SimDevice::ServeWaits() {
  State& s = *m_state;
  while (!s.waits.empty() && !s.events.empty()) {
    std::shared_ptr<Pending> wait = s.waits.front();
    s.waits.pop_front();
    std::vector<BYTE> data = std::move(s.events.front());
    s.events.pop_front();
    if (data.size() > wait->request.inLength) data.resize(wait->request.inLength);
    DWORD size = static_cast<DWORD>(data.size());
    Finish(wait, 0, std::move(data), size);
  }
}

// Ends a request: records it and queues its completion. It must run inside a SimSection, because
// t_completions is null outside one, and the request must already be off its list or it could be
// finished twice.
void SimDevice::Finish(const std::shared_ptr<Pending>& pending, DWORD error, std::vector<BYTE> data,
                       DWORD transferred) {
  SimTransfer record;
  record.channel = pending->channel->Number();
  record.operation = pending->operation;
  record.pipe = pending->request.pipe;
  record.setup = pending->request.setup;
  // For outgoing data this is what the host offered, for the rest the length it asked for. A write
  // of 20 bytes cut short at 8 shows 20 here.
  record.requested = pending->operation == SimOperation::BulkOut ||
                             (pending->operation == SimOperation::Control &&
                              (pending->request.setup.bmRequestType & 0x80) == 0)
                         ? static_cast<DWORD>(pending->request.out.size())
                         : pending->request.inLength;
  if (m_state->transcriptEntries > 0) record.data = data;
  record.error = error;
  Record(std::move(record));

  bool in = pending->operation == SimOperation::BulkIn || pending->operation == SimOperation::WaitEvent ||
            (pending->operation == SimOperation::Control && (pending->request.setup.bmRequestType & 0x80) != 0);
  UsbResult result;
  result.error = error;
  result.transferred = transferred;
  // Only requests that read get the bytes back; what an outgoing one moved is kept in the
  // transcript alone.
  if (in) result.in = std::move(data);
  UsbCompletion done = std::move(pending->done);
  t_completions->push_back([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

// Takes one request of the channel off whichever list holds it. An id of 0 matches any of them,
// which DropChannel uses in a loop to empty the lists of a closing channel.
bool SimDevice::RemovePending(Channel* channel, uint64_t id, std::shared_ptr<Pending>& found) {
  State& s = *m_state;
  for (auto* list : {&s.reads, &s.waits, &s.held, &s.deferred}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if ((*it)->channel == channel && (id == 0 || (*it)->id == id)) {
        found = *it;
        list->erase(it);
        return true;
      }
    }
  }
  return false;
}

void SimDevice::Cancel(Channel* channel, uint64_t id) {
  SimSection section(m_state->lock);
  std::shared_ptr<Pending> found;
  // A request that has already finished is in no list, so a late cancel does nothing and the
  // completion still runs only once.
  if (RemovePending(channel, id, found)) Finish(found, ERROR_OPERATION_ABORTED, {}, 0);
}

void SimDevice::DropChannel(Channel* channel) {
  State& s = *m_state;
  std::shared_ptr<Pending> found;
  while (RemovePending(channel, 0, found)) Finish(found, ERROR_OPERATION_ABORTED, {}, 0);
  s.channels.erase(std::remove(s.channels.begin(), s.channels.end(), channel), s.channels.end());
}

void SimDevice::NotePresence(bool present) {
  if (m_state->presenceListener && t_completions != nullptr) {
    // Queued among the completions, so the listener too runs without the device's lock. It is
    // copied, so replacing it meanwhile does not affect this notice.
    t_completions->push_back([listener = m_state->presenceListener, present] { listener(present); });
  }
}

void SimDevice::UnplugLocked() {
  State& s = *m_state;
  // Notifies only on a change, and ahead of the loop below, so the listener hears of the
  // unplugging before the requests ended there complete.
  if (s.present) NotePresence(false);
  s.present = false;
  for (Channel* channel : s.channels) channel->dead = true;
  s.bulkIn.clear();
  s.events.clear();
  for (auto* list : {&s.reads, &s.waits, &s.held, &s.deferred}) {
    while (!list->empty()) {
      std::shared_ptr<Pending> pending = list->front();
      list->pop_front();
      Finish(pending, ERROR_DEVICE_NOT_CONNECTED, {}, 0);
    }
  }
}

void SimDevice::Record(SimTransfer record) {
  State& s = *m_state;
  if (s.transcriptEntries == 0) return;
  // Counted before the move, which empties the record's data.
  s.transcriptBytes += record.data.size();
  s.transcript.push_back(std::move(record));
  TrimTranscript();
}

// Drops the oldest transfers until both limits hold, except that the newest stays even if it alone
// exceeds the byte limit. With a limit of 1000 bytes and two records of 600, the first goes; a
// single one of 5000 stays until the next arrives.
void SimDevice::TrimTranscript() {
  State& s = *m_state;
  while (!s.transcript.empty() && (s.transcript.size() > s.transcriptEntries ||
                                   (s.transcriptBytes > s.transcriptDataBytes && s.transcript.size() > 1))) {
    s.transcriptBytes -= s.transcript.front().data.size();
    s.transcript.pop_front();
  }
}

void SimDevice::QueueLocked(std::vector<BYTE> data) {
  // An empty transfer would complete a waiting read with 0 bytes.
  if (data.empty()) return;
  m_state->bulkIn.push_back(QueuedTransfer{std::move(data), 0});
  ServeReads();
}

void SimDevice::QueueBulkIn(const BYTE* data, size_t size) {
  if (size == 0) return;
  SimSection section(m_state->lock);
  QueueLocked(std::vector<BYTE>(data, data + size));
}

void SimDevice::MoveBulkIn(std::vector<BYTE> data) {
  SimSection section(m_state->lock);
  QueueLocked(std::move(data));
}

void SimDevice::SendEvent(const BYTE* data, size_t size) {
  SimSection section(m_state->lock);
  m_state->events.emplace_back(data, data + size);
  ServeWaits();
}

// Counts what is left to read: a transfer of 100 bytes of which a read took 64 adds 36.
size_t SimDevice::QueuedBulkInBytes() const {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  size_t total = 0;
  for (const auto& transfer : m_state->bulkIn) total += transfer.Left();
  return total;
}

void SimDevice::InjectFault(const SimFault& fault) {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  if (fault.count > 0) m_state->faults.push_back(fault);
}

void SimDevice::ClearFaults() {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  m_state->faults.clear();
}

std::vector<SimTransfer> SimDevice::Transcript() const {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  return std::vector<SimTransfer>(m_state->transcript.begin(), m_state->transcript.end());
}

void SimDevice::ClearTranscript() {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  m_state->transcript.clear();
  m_state->transcriptBytes = 0;
}

void SimDevice::SetTranscriptLimit(size_t entries, size_t dataBytes) {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  m_state->transcriptEntries = entries;
  m_state->transcriptDataBytes = dataBytes;
  // The new limits apply at once to what is already kept. With 0 entries the transcript is emptied
  // and Record keeps nothing more.
  TrimTranscript();
}

size_t SimDevice::PendingRequests(SimOperation operation) const {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  size_t count = 0;
  for (const auto* list : {&m_state->reads, &m_state->waits, &m_state->held, &m_state->deferred}) {
    // Counted by the request's operation and not by its list, so a bulk-in read that a fault holds
    // or defers is included.
    for (const auto& pending : *list) count += pending->operation == operation ? 1 : 0;
  }
  return count;
}

size_t SimDevice::OpenChannels() const {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  return m_state->channels.size();
}

void SimDevice::Unplug() {
  SimSection section(m_state->lock);
  UnplugLocked();
}

// Only makes the device present again: the queues stay as the unplugging left them, empty, and the
// old channels stay dead.
void SimDevice::Replug() {
  SimSection section(m_state->lock);
  if (!m_state->present) NotePresence(true);
  m_state->present = true;
}

// The listener is not told the present state; its first call comes with the next change.
void SimDevice::SetPresenceListener(std::function<void(bool present)> listener) {
  std::lock_guard<std::recursive_mutex> guard(m_state->lock);
  m_state->presenceListener = std::move(listener);
}

SimInProcessPlug::SimInProcessPlug(std::shared_ptr<SimDevice> device)
    : m_token(platform::usb::PlugInProcessDevice(std::move(device))) {}

SimInProcessPlug::~SimInProcessPlug() = default;

}  // namespace lmn45::sim
