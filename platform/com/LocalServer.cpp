#include "platform/com/LocalServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/CallContext.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassLocks.h"
#include "platform/com/ClassServers.h"
#include "platform/com/Channel.h"
#include "platform/com/Marshal.h"
#include "platform/com/ObjectApartment.h"
#include "platform/com/Remoting.h"
#include "platform/com/Security.h"
#include "platform/com/SendQueue.h"
#include "platform/com/SlotCall.h"
#include "platform/com/TypeLib.h"
#include "platform/com/UserShare.h"
#include "platform/com/Wire.h"
#include "platform/thread/Message.h"
#include "platform/thread/Thread.h"

namespace lmn45::com::detail {
namespace {

using channel::MessageKind;
using remoting::Carrier;

// The class a connection was made to, as the connection needs it.
struct ClassTarget {
  IUnknown* classObject;  // AddRef'd by the connection
  bool apartment;         // calls are read and run on threadId, from its message waits
  DWORD threadId;
};

class ServerConnection;

// Connections of apartments whose thread ended while they were open: their objects cannot be
// released on their thread any more, so they are kept (and their clients told the end).
void KeepOrphan(std::shared_ptr<ServerConnection> connection) {
  static auto* orphans = new std::vector<std::shared_ptr<ServerConnection>>;
  static std::mutex* lock = new std::mutex;
  std::lock_guard<std::mutex> guard(*lock);
  orphans->push_back(std::move(connection));
}

// Milliseconds of the monotonic clock: the idle time of connections counts in real time.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  // peer: the caller's credentials, null when they could not be had (its requests are refused).
  ServerConnection(int fd, ClassTarget target, const channel::PeerCredentials* peer, UserShare share)
      : m_fd(fd), m_target(target), m_share(std::move(share)), m_sender(fd) {
    m_target.classObject->AddRef();
    if (peer) {
      m_caller.processId = peer->processId;
      m_caller.userId = peer->userId;
    }
    m_admitted = peer && AdmitsCaller(m_caller.userId);  // a caller nobody can name is refused
  }
  ~ServerConnection() {
    m_sender.Close();
    close(m_fd);
  }

  // A free-threaded class's connection has a reader thread that runs each call. An apartment's
  // connection is an input of the apartment's thread: its message waits watch the socket, and
  // each request is read and run on that thread when it arrives.
  void Start() {
    auto self = shared_from_this();
    if (!m_target.apartment) {
      std::thread([self] { self->ReadLoop(); }).detach();
      return;
    }
    AttachToApartment();
  }

  // When the connection, which has no object, no request in progress and none waiting to be
  // read, has been idle for idleMs by nowMs: true, and it is ended. Else *dueMs is when to look
  // again (-1: never, it has an object: a client may hold one as long as it likes).
  bool EndIfIdle(int64_t nowMs, int64_t idleMs, int64_t* dueMs) {
    if (m_hasObject.load()) {
      *dueMs = -1;
      return false;
    }
    pollfd waiting{m_fd, POLLIN, 0};
    if (m_requests.load() != 0 || (poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0)) {
      *dueMs = nowMs + idleMs;  // a thread that is busy has not read it yet
      return false;
    }
    *dueMs = m_lastRequestMs.load() + idleMs;
    if (nowMs < *dueMs) return false;
    Close();
    return true;
  }

 private:
  // A request in progress: the connection is not idle meanwhile, and is idle from its end.
  class RequestScope {
   public:
    explicit RequestScope(ServerConnection* connection) : m_connection(connection) { ++m_connection->m_requests; }
    ~RequestScope() {
      m_connection->m_lastRequestMs = MonotonicMs();
      --m_connection->m_requests;
    }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    ServerConnection* m_connection;
  };

  struct Entry {
    IID iid;
    IUnknown* pointer;  // the interface, AddRef'd (every interface starts with IUnknown's slots)
    remoting::Marshaling marshaling;
  };

  // The free-threaded reader: each request runs on this thread.
  void ReadLoop() {
    std::vector<uint8_t> buffer;
    for (;;) {
      size_t length = 0;
      if (channel::Receive(m_fd, buffer, &length) != channel::Received::Message) break;
      if (!Handle(buffer.data(), length)) break;
    }
    Close();
    ReleaseAll();
  }

  // On the apartment's thread: what has arrived of the next request; a whole one runs here.
  // A connection that ends, sends what cannot be read or a request that is refused is run down
  // here, on the objects' thread.
  void OnReadable() {
    channel::MessageReader::Step step = m_reader.Continue(m_fd);
    if (step == channel::MessageReader::Step::Pending) return;
    if (step == channel::MessageReader::Step::Message) {
      size_t length = 0;
      // Taken out of the reader: a call that waits with its messages pumped may read the
      // connection's next request meanwhile.
      std::vector<uint8_t> message = m_reader.Take(&length);
      bool handled = Handle(message.data(), length);
      m_reader.Recycle(std::move(message));
      if (handled && !m_ending) {
        MoveToObjectApartment();
        return;
      }
    }
    RunDown();
  }

  // Ends an apartment's connection at once; its objects are released once none of its requests
  // runs any more. A call that waits with its messages pumped sees the end of its own
  // connection inside it (the client is gone): its object stays until that call has returned,
  // and the end of the outermost request comes back here (OnReadable) to release it.
  void RunDown() {
    if (!m_ending) {
      m_ending = true;
      platform::RemoveThreadInput(m_fd);
      Close();
    }
    if (m_requests.load() != 0) return;
    // An object made on an apartment of its own during the request is released there: that
    // thread sees the connection's end and comes back here.
    if (m_objectApartment != 0 && m_objectApartment != m_target.threadId) {
      MoveToObjectApartment();
      return;
    }
    ReleaseAll();
  }

  // The connection becomes an input of its apartment's thread (m_target.threadId).
  void AttachToApartment() {
    auto self = shared_from_this();
    bool added = platform::AddThreadInput(
        m_target.threadId, m_fd, [self] { self->OnReadable(); },
        [self] {
          self->Close();
          KeepOrphan(self);
        });
    if (!added) {  // the apartment's thread has ended
      Close();
      ReleaseAll();
    }
  }

  // After the request that made the connection's object on an apartment of its own: the
  // connection's input moves to that apartment's thread (the current one watches it no more;
  // the new one reads its requests, or its end).
  void MoveToObjectApartment() {
    DWORD home = std::exchange(m_objectApartment, 0);
    if (home == 0 || home == m_target.threadId) return;
    platform::RemoveThreadInput(m_fd);
    m_target.threadId = home;
    AttachToApartment();
  }

  // Ends the connection: the reader sees its end and runs it down.
  void Close() { shutdown(m_fd, SHUT_RDWR); }

  void ReleaseAll() {
    std::vector<Entry> entries;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      entries.swap(m_entries);
    }
    for (Entry& entry : entries) entry.pointer->Release();
    if (IUnknown* classObject = std::exchange(m_target.classObject, nullptr)) classObject->Release();
  }

  bool SendReply(uint32_t callId, wire::Writer& reply) {
    std::vector<uint8_t>& bytes = reply.Buffer();
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(callId >> (8 * i));
    return m_sender.Send(std::move(bytes));
  }

  static wire::Writer NewReply(HRESULT hr) {
    wire::Writer reply(channel::NewMessage(MessageKind::Reply));
    reply.I32(hr);
    return reply;
  }

  // How the interface a client asks for travels, read with the shape of the client's proxy:
  // E_NOINTERFACE when it cannot travel, TYPE_E_TYPEMISMATCH when the client's description is
  // not the one the stub calls with.
  static HRESULT AgreeMarshaling(REFIID iid, wire::Reader& in, remoting::Marshaling* marshaling) {
    *marshaling = remoting::FindMarshaling(iid);
    if (marshaling->carrier == Carrier::None) return E_NOINTERFACE;
    return remoting::ShapeMatches(*marshaling, in) ? S_OK : TYPE_E_TYPEMISMATCH;
  }

  // Adds an interface of the object (ownership of pointer passes); its index.
  HRESULT AddEntry(REFIID iid, IUnknown* pointer, remoting::Marshaling marshaling, uint32_t* index) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].iid == iid) {
        pointer->Release();
        *index = static_cast<uint32_t>(i);
        return S_OK;
      }
    }
    m_entries.push_back(Entry{iid, pointer, std::move(marshaling)});
    *index = static_cast<uint32_t>(m_entries.size() - 1);
    m_hasObject = true;
    return S_OK;
  }

  // An entry as one request uses it: its interface is held (AddRef'd) until the request ends,
  // so that no rundown takes the object from under the call.
  class HeldEntry {
   public:
    HeldEntry() = default;
    ~HeldEntry() {
      if (m_entry.pointer) m_entry.pointer->Release();
    }
    HeldEntry(const HeldEntry&) = delete;
    HeldEntry& operator=(const HeldEntry&) = delete;

    void Hold(const struct Entry& entry) {
      m_entry = entry;
      m_entry.pointer->AddRef();
    }
    const struct Entry& Get() const { return m_entry; }

   private:
    struct Entry m_entry{};
  };

  bool FindEntry(uint32_t index, HeldEntry* entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= m_entries.size()) return false;
    entry->Hold(m_entries[index]);
    return true;
  }

  // One request; false when it is malformed (the connection is then closed).
  bool Handle(const uint8_t* data, size_t size) {
    RequestScope request(this);
    wire::Reader in(data + 4, size - 4);
    auto kind = static_cast<MessageKind>(in.U32());
    uint32_t callId = in.U32();
    if (!m_admitted) {
      wire::Writer reply = NewReply(E_ACCESSDENIED);
      return SendReply(callId, reply);
    }
    ServingCall serving(&m_caller);
    switch (kind) {
      case MessageKind::Bind:
        return HandleBind(callId, in);
      case MessageKind::QueryInterface:
        return HandleQueryInterface(callId, in);
      case MessageKind::Call:
        return HandleCall(callId, in);
      default:
        return false;
    }
  }

  bool HandleBind(uint32_t callId, wire::Reader& in) {
    uint32_t mode = in.U32();
    IID iid = in.Guid();
    if (!in.Ok() || mode > remoting::kBindCreate) return false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_entries.empty() || !m_target.classObject) return false;  // one object per connection
    }
    void* object = nullptr;
    remoting::Marshaling marshaling;
    HRESULT hr = AgreeMarshaling(iid, in, &marshaling);
    if (SUCCEEDED(hr)) hr = BindObject(mode, iid, &object);
    uint32_t index = 0;
    if (SUCCEEDED(hr) && object) hr = AddEntry(iid, static_cast<IUnknown*>(object), std::move(marshaling), &index);
    if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
    wire::Writer reply = NewReply(hr);
    reply.U32(index);
    return SendReply(callId, reply);
  }

  // The class object's interface (kBindClass) or a new instance's.
  HRESULT BindObject(uint32_t mode, REFIID iid, void** object) {
    if (mode == remoting::kBindClass) return m_target.classObject->QueryInterface(iid, object);
    IClassFactory* factory = nullptr;
    HRESULT hr = m_target.classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = Guarded([&] { return factory->CreateInstance(nullptr, iid, object); });
    factory->Release();
    // An object made on an apartment of its own takes the connection there (apartment
    // connections only: a free-threaded class's calls run on the connection's thread anyway).
    DWORD home = TakeCreatedObjectPlacement();
    if (SUCCEEDED(hr) && m_target.apartment) m_objectApartment = home;
    return hr;
  }

  bool HandleQueryInterface(uint32_t callId, wire::Reader& in) {
    IID iid = in.Guid();
    if (!in.Ok()) return false;
    HeldEntry first;
    if (!FindEntry(0, &first)) return false;
    void* object = nullptr;
    remoting::Marshaling marshaling;
    HRESULT hr = AgreeMarshaling(iid, in, &marshaling);
    if (SUCCEEDED(hr)) hr = first.Get().pointer->QueryInterface(iid, &object);
    uint32_t index = 0;
    if (SUCCEEDED(hr)) hr = AddEntry(iid, static_cast<IUnknown*>(object), std::move(marshaling), &index);
    wire::Writer reply = NewReply(hr);
    reply.U32(index);
    return SendReply(callId, reply);
  }

  bool HandleCall(uint32_t callId, wire::Reader& in) {
    HeldEntry held;
    uint32_t index = in.U32();
    uint32_t method = in.U32();
    if (!in.Ok() || !FindEntry(index, &held)) return false;
    const struct Entry& entry = held.Get();
    switch (entry.marshaling.carrier) {
      case Carrier::ClassFactory:
        return method == remoting::kMethodLockServer && HandleLockServer(callId, entry, in);
      case Carrier::Dispatch:
        return HandleDispatch(callId, static_cast<IDispatch*>(static_cast<void*>(entry.pointer)), method, in);
      case Carrier::Described:
        if (method >= entry.marshaling.info->methods.size())
          return HandleDispatch(callId, static_cast<IDispatch*>(static_cast<void*>(entry.pointer)), method, in);
        return HandleDescribed(callId, entry, method, in);
      case Carrier::None:
        break;
    }
    return false;
  }

  bool HandleLockServer(uint32_t callId, const struct Entry& entry, wire::Reader& in) {
    BOOL lock = in.I32();
    if (!in.AtEnd()) return false;
    auto* factory = static_cast<IClassFactory*>(static_cast<void*>(entry.pointer));
    wire::Writer reply = NewReply(Guarded([&] { return factory->LockServer(lock); }));
    return SendReply(callId, reply);
  }

  bool HandleDescribed(uint32_t callId, const struct Entry& entry, uint32_t method, wire::Reader& in) {
    marshal::ArgumentFrame frame(entry.marshaling.info->methods[method]);
    if (!frame.Read(in)) return false;
    // The compiled invoker where this program has the binding, else a call by slot.
    const remoting::Marshaling& marshaling = entry.marshaling;
    HRESULT hr = Guarded([&] {
      return marshaling.binding ? marshaling.binding->invokers[method](entry.pointer, frame.Arguments())
                                : CallOwnSlot(entry.pointer, method, marshaling.info->methods[method], frame.Arguments());
    });
    wire::Writer outs;
    if (HRESULT written = frame.WriteOut(outs); FAILED(written)) {
      wire::Writer reply = NewReply(RPC_E_SERVERFAULT);
      return SendReply(callId, reply);
    }
    wire::Writer reply = NewReply(hr);
    reply.Bytes(outs.Buffer().data(), outs.Size());
    return SendReply(callId, reply);
  }

  bool HandleDispatch(uint32_t callId, IDispatch* dispatch, uint32_t method, wire::Reader& in);

  // No exception leaves a server method: one that escapes is a server fault.
  template <class F>
  static HRESULT Guarded(F call) {
    try {
      return call();
    } catch (...) {
      return RPC_E_SERVERFAULT;
    }
  }

  int m_fd;
  ClassTarget m_target;
  UserShare m_share;  // given back when the connection and its objects are gone
  CallerIdentity m_caller;
  bool m_admitted = true;
  DWORD m_objectApartment = 0;  // the thread the bound object lives on, until the move there
  std::mutex m_lock;
  channel::SendQueue m_sender;  // replies never wait for a client that does not read them
  std::vector<struct Entry> m_entries;
  channel::MessageReader m_reader;
  std::atomic<bool> m_hasObject{false};      // an interface was bound (it stays until the end)
  std::atomic<unsigned> m_requests{0};       // requests in progress
  bool m_ending = false;  // an apartment's connection closed, its objects released once no request runs
  std::atomic<int64_t> m_lastRequestMs{MonotonicMs()};  // the end of the last one, or the accept
};

// IDispatch's methods: GetTypeInfoCount; GetIDsOfNames (IID, LCID, count, names -> ids);
// Invoke (id, IID, LCID, flags, positional arguments, named-argument ids, whether a result is
// wanted -> result, argument error).
bool ServerConnection::HandleDispatch(uint32_t callId, IDispatch* dispatch, uint32_t method, wire::Reader& in) {
  if (method == remoting::kMethodGetTypeInfoCount) {
    if (!in.AtEnd()) return false;
    UINT count = 0;
    wire::Writer reply = NewReply(Guarded([&] { return dispatch->GetTypeInfoCount(&count); }));
    reply.U32(count);
    return SendReply(callId, reply);
  }
  if (method == remoting::kMethodGetIDsOfNames) {
    IID iid = in.Guid();
    LCID lcid = in.U32();
    uint32_t count = in.U32();
    if (!in.Ok() || count > in.Remaining() / 4) return false;
    std::vector<BSTR> names(count, nullptr);
    for (BSTR& name : names) name = in.String();
    bool ok = in.AtEnd();
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    HRESULT hr = ok ? Guarded([&] { return dispatch->GetIDsOfNames(iid, names.data(), count, lcid, ids.data()); })
                    : E_FAIL;
    for (BSTR name : names) SysFreeString(name);
    if (!ok) return false;
    wire::Writer reply = NewReply(hr);
    for (DISPID id : ids) reply.I32(id);
    return SendReply(callId, reply);
  }
  if (method != remoting::kMethodInvoke) return false;
  DISPID id = in.I32();
  IID iid = in.Guid();
  LCID lcid = in.U32();
  WORD flags = in.U16();
  uint32_t argCount = in.U32();
  if (!in.Ok() || argCount > in.Remaining() / 2) return false;
  std::vector<VARIANT> args(argCount);
  bool ok = true;
  for (VARIANT& arg : args) ok = ok && in.Variant(&arg);
  uint32_t namedCount = ok ? in.U32() : 0;
  ok = ok && in.Ok() && namedCount <= argCount && namedCount <= in.Remaining() / 4;
  std::vector<DISPID> named(ok ? namedCount : 0);
  for (DISPID& n : named) n = in.I32();
  uint8_t wantResult = in.U8();
  ok = ok && in.AtEnd() && wantResult <= 1;
  HRESULT hr = E_FAIL;
  VARIANT result;
  VariantInit(&result);
  UINT argErr = 0;
  if (ok) {
    DISPPARAMS params{args.data(), named.data(), argCount, namedCount};
    hr = Guarded([&] {
      return dispatch->Invoke(id, iid, lcid, flags, &params, wantResult ? &result : nullptr, nullptr, &argErr);
    });
  }
  for (VARIANT& arg : args) VariantClear(&arg);
  if (!ok) return false;
  wire::Writer reply = NewReply(hr);
  reply.U8(wantResult);
  if (wantResult && FAILED(reply.Variant(result))) {
    VariantClear(&result);
    wire::Writer fault = NewReply(RPC_E_SERVERFAULT);
    fault.U8(0);
    fault.U32(0);
    return SendReply(callId, fault);
  }
  VariantClear(&result);
  reply.U32(argErr);
  return SendReply(callId, reply);
}

// One class offered to other processes.
struct Endpoint {
  CLSID clsid;
  IUnknown* classObject;
  DWORD flags;
  ClassTarget target;
  std::string path;
  std::unique_ptr<ClassLock> registration;  // held while listening
  int listenFd = -1;
  int stopPipe[2] = {-1, -1};
  std::thread acceptor;
};

// How long a connection without an object may stay idle before it is ended (ms):
// LMN45_COM_IDLE_CLOSE_MS when set to a positive number, else 30 s.
int64_t IdleCloseMs() {
  static const int64_t bound = [] {
    const char* text = std::getenv("LMN45_COM_IDLE_CLOSE_MS");
    long long value = text ? std::atoll(text) : 0;
    return value > 0 ? static_cast<int64_t>(value) : int64_t{30000};
  }();
  return bound;
}

// After accept fails for want of descriptors or memory, the waiting connections are left
// waiting this long (ms): the listener stays readable, and looking again at once would spin.
constexpr int64_t kAcceptPauseMs = 250;

bool OutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The connections of one listener that have no object yet: those idle past the bound are
// ended. The others are let go of once they have an object or have ended.
class IdleWatch {
 public:
  void Add(const std::shared_ptr<ServerConnection>& connection) { m_connections.push_back(connection); }

  // Ends the idle ones; when to look next (ms of the monotonic clock; -1: nothing to look at).
  int64_t EndIdle(int64_t nowMs) {
    int64_t next = -1;
    std::vector<std::weak_ptr<ServerConnection>> kept;
    for (auto& weak : m_connections) {
      std::shared_ptr<ServerConnection> connection = weak.lock();
      int64_t due = -1;
      if (!connection || connection->EndIfIdle(nowMs, IdleCloseMs(), &due) || due < 0) continue;
      if (next < 0 || due < next) next = due;
      kept.push_back(std::move(weak));
    }
    m_connections.swap(kept);
    return next;
  }

 private:
  std::vector<std::weak_ptr<ServerConnection>> m_connections;
};

// Takes the waiting connections; false when accept ran out of descriptors or memory.
bool AcceptWaiting(int listenFd, const ClassTarget& target, IdleWatch& idle) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return !OutOfResources(errno);  // none left (EAGAIN), or one that went away meanwhile
    channel::PeerCredentials peer;
    bool known = channel::GetPeerCredentials(fd, &peer);
    UserShare share = UserShare::Take(known ? static_cast<uid_t>(peer.userId) : static_cast<uid_t>(-1));
    if (!share.Held()) {
      close(fd);  // the user holds its bound already
      continue;
    }
    auto connection = std::make_shared<ServerConnection>(fd, target, known ? &peer : nullptr, std::move(share));
    connection->Start();
    idle.Add(connection);
  }
}

// Serves connections until stopped. The listening socket does not block: a client that
// connects and is gone before it is accepted leaves no accept waiting.
void AcceptLoop(int listenFd, int stopFd, ClassTarget target) {
  IdleWatch idle;
  int64_t resumeAt = 0;  // while paused: when accepting goes on
  int64_t idleDue = -1;
  for (;;) {
    const int64_t now = MonotonicMs();
    if (idleDue >= 0 && now >= idleDue) idleDue = idle.EndIdle(now);
    const bool paused = resumeAt > now;
    int64_t wake = paused ? resumeAt : -1;
    if (idleDue >= 0 && (wake < 0 || idleDue < wake)) wake = idleDue;
    const int timeout = wake < 0 ? -1 : static_cast<int>(std::min<int64_t>(wake - now, 60000));
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {paused ? -1 : listenFd, POLLIN, 0}};
    if (poll(fds, 2, timeout) < 0) continue;
    if (fds[0].revents) return;
    if (paused || !(fds[1].revents & POLLIN)) continue;
    if (!AcceptWaiting(listenFd, target, idle)) resumeAt = MonotonicMs() + kAcceptPauseMs;
    if (idleDue < 0) idleDue = MonotonicMs() + IdleCloseMs();
  }
}

struct EndpointTable {
  std::mutex lock;
  std::map<DWORD, std::unique_ptr<Endpoint>> endpoints;
};

EndpointTable& Endpoints() {
  static EndpointTable* table = new EndpointTable;  // outlives static destructors of other modules
  return *table;
}

// How long a registration waits for a holder of its class's registration lock whose server takes
// no connections: at most this many looks a pause apart.
constexpr int kRegistrationLooks = 2000;
constexpr std::chrono::milliseconds kRegistrationLookPause{5};

HRESULT StartListening(Endpoint& endpoint) {
  if (endpoint.listenFd >= 0) return S_OK;
  // Only the holder of the class's registration lock binds the class's name: while another
  // server offers the class, this registration is refused rather than taking the name away
  // from it (which would leave that server running unreachable).
  // A holder whose server takes no connections is one whose registration is being made or
  // given up, or a server that is ending (also one that crashed, until its end gives the lock
  // back): that moment is waited for, bounded.
  for (int look = 0;; ++look) {
    ClassLock::Taken taken = endpoint.registration->TryAcquire();
    if (taken == ClassLock::Taken::Held) break;
    if (taken == ClassLock::Taken::Unavailable) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (look == kRegistrationLooks || channel::TakesConnections(endpoint.path)) return CO_E_OBJISREG;
    std::this_thread::sleep_for(kRegistrationLookPause);
  }
  // A name left by a server that ended without taking it away (killed) is replaced.
  int fd = channel::Listen(endpoint.path);
  if (fd < 0) {
    endpoint.registration->Release();
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (pipe2(endpoint.stopPipe, O_CLOEXEC) != 0) {
    unlink(endpoint.path.c_str());
    close(fd);
    endpoint.registration->Release();
    return E_OUTOFMEMORY;
  }
  endpoint.listenFd = fd;
  endpoint.acceptor = std::thread(AcceptLoop, fd, endpoint.stopPipe[0], endpoint.target);
  return S_OK;
}

void StopListening(Endpoint& endpoint) {
  if (endpoint.listenFd < 0) return;
  // The name goes first: from then on a client finds no server (and may start a new one), and
  // none finds this socket still named but no longer listening. The registration lock goes
  // last, so the name a new server binds is never taken away by this one.
  unlink(endpoint.path.c_str());
  [[maybe_unused]] ssize_t written = write(endpoint.stopPipe[1], "x", 1);
  endpoint.acceptor.join();
  close(endpoint.stopPipe[0]);
  close(endpoint.stopPipe[1]);
  close(endpoint.listenFd);
  endpoint.listenFd = -1;
  endpoint.registration->Release();
}

}  // namespace

HRESULT AddLocalServerClass(DWORD cookie, REFCLSID clsid, IUnknown* classObject, DWORD flags) {
  if (!MayRegister(clsid)) return CO_E_WRONG_SERVER_IDENTITY;
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->clsid = clsid;
  endpoint->classObject = classObject;
  endpoint->flags = flags;
  endpoint->target = ClassTarget{classObject, CurrentApartment() == ApartmentKind::SingleThreaded, GetCurrentThreadId()};
  endpoint->path = channel::ClassSocketPath(clsid);
  endpoint->registration = std::make_unique<ClassLock>(clsid, ClassLock::Kind::Registration);
  if (endpoint->target.apartment) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the calls posted to it
  }
  EndpointTable& table = Endpoints();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!(flags & REGCLS_SUSPENDED)) {
    if (HRESULT hr = StartListening(*endpoint); FAILED(hr)) return hr;
  }
  table.endpoints.emplace(cookie, std::move(endpoint));
  return S_OK;
}

void RemoveLocalServerClass(DWORD cookie) {
  std::unique_ptr<Endpoint> endpoint;
  {
    EndpointTable& table = Endpoints();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.endpoints.find(cookie);
    if (it == table.endpoints.end()) return;
    endpoint = std::move(it->second);
    table.endpoints.erase(it);
  }
  StopListening(*endpoint);
}

HRESULT ResumeLocalServerClasses() {
  EndpointTable& table = Endpoints();
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto& [cookie, endpoint] : table.endpoints) {
    if (HRESULT hr = StartListening(*endpoint); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SuspendLocalServerClasses() {
  EndpointTable& table = Endpoints();
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto& [cookie, endpoint] : table.endpoints) StopListening(*endpoint);
  return S_OK;
}

}  // namespace lmn45::com::detail
