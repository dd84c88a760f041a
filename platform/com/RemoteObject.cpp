/*
 * Carries COM calls to an object in another process over a socket. Binding opens a connection,
 * sends the Bind request and wraps the answer in a RemoteObject, which makes proxies as interfaces
 * are asked for. A proxy writes its arguments into a request and Transact sends it, then sleeps
 * until the reply with the same call id has been read by this caller, another caller or the reader
 * thread. The proxies share the RemoteObject's reference count, so the last Release through any of
 * them shuts the connection down.
 */
#include "platform/com/RemoteObject.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassServers.h"
#include "platform/com/LocalActivation.h"
#include "platform/com/Marshal.h"
#include "platform/com/RuntimeProxy.h"
#include "platform/sync/Sync.h"
#include "platform/thread/Message.h"

namespace lmn45::com::detail {

using channel::MessageKind;
using remoting::Carrier;

// ---- ClientConnection ----

struct ClientConnection::Pending {
  // The reply's body without the channel header, filled in just before done is set; both are
  // guarded by the connection's m_lock.
  std::vector<uint8_t> reply;
  bool done = false;
  HANDLE event = nullptr;  // for a caller that pumps messages while it waits
};

std::shared_ptr<ClientConnection> ClientConnection::Open(const std::string& path, int* error) {
  int fd = channel::Connect(path);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // The server must run as one who may serve the class: another user's process at its name is
  // told nothing.
  if (!CheckServer(fd, path)) {
    close(fd);
    *error = EACCES;
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not reach it. The object must still be
  // owned by a shared_ptr, because StartReaderThread calls shared_from_this.
  return std::shared_ptr<ClientConnection>(new ClientConnection(fd, path));
}

ClientConnection::ClientConnection(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

ClientConnection::~ClientConnection() { close(m_fd); }

// Only shuts the socket down, which wakes a reader blocked in it. The descriptor stays open until
// the destructor, when no thread can still be using its number.
void ClientConnection::Close() { shutdown(m_fd, SHUT_RDWR); }

// Must be run by one thread at a time, the one that set m_reading: m_buffer is filled without a
// lock. m_lock is taken only after the blocking receive, so new calls can register meanwhile.
bool ClientConnection::ReadOne() {
  size_t length = 0;
  bool ok = channel::Receive(m_fd, m_buffer, &length) == channel::Received::Message;
  // The message kind is at byte 4 and the call id at byte 8, the place where Transact writes it.
  wire::Reader header(m_buffer.data() + 4, 8);
  auto kind = ok ? static_cast<MessageKind>(header.U32()) : MessageKind::Reply;
  uint32_t callId = header.U32();
  ok = ok && kind == MessageKind::Reply;
  if (!ok) Close();
  std::lock_guard<std::mutex> guard(m_lock);
  if (!ok) {
    m_dead = true;
    // The calls are left not done, so each waiter sees m_dead and returns RPC_E_DISCONNECTED.
    // Callers asleep in MsgWaitForMultipleObjects do not hear m_replied and need their events set.
    for (auto& [id, pending] : m_pending) {
      if (pending->event) SetEvent(pending->event);
    }
  } else if (auto it = m_pending.find(callId); it != m_pending.end()) {
    // Copied rather than moved, so that m_buffer keeps its storage for the next message. A reply
    // whose id nobody waits for is dropped.
    it->second->reply.assign(m_buffer.begin() + channel::kHeaderBytes, m_buffer.begin() + static_cast<ptrdiff_t>(length));
    it->second->done = true;
    if (it->second->event) SetEvent(it->second->event);
  }
  m_replied.notify_all();
  return ok;
}

// Called with m_lock held, which guards m_readerThread and so keeps the thread to one per
// connection.
void ClientConnection::StartReaderThread(std::unique_lock<std::mutex>&) {
  if (m_readerThread) return;
  m_readerThread = true;
  // The detached thread owns a share of the connection, so the socket and the mutexes outlive it.
  // It ends when ReadOne fails, for instance after Close.
  std::shared_ptr<ClientConnection> self = shared_from_this();
  std::thread([self] {
    {
      std::unique_lock<std::mutex> guard(self->m_lock);
      // A caller may be inside the socket already; two readers would split the stream between them
      // and overwrite m_buffer.
      self->m_replied.wait(guard, [&] { return !self->m_reading; });
      self->m_reading = true;  // for good: callers wait for it from now on
    }
    while (self->ReadOne()) {
    }
  }).detach();
}

HRESULT ClientConnection::Transact(wire::Writer& request, std::vector<uint8_t>* reply) {
  // Lives on this stack while m_pending points to it, so every path after the registration has to
  // reach the erase below before returning.
  Pending pending;
  const bool pumping = CurrentApartment() == ApartmentKind::SingleThreaded;
  // A manual-reset event: it stays signaled if the reply comes before the wait begins.
  if (pumping) pending.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  uint32_t callId;
  {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_dead) {
      if (pending.event) CloseHandle(pending.event);
      return RPC_E_DISCONNECTED;
    }
    callId = m_nextCallId++;
    // Registered before the request is sent, as another thread may read the reply before Send has
    // even returned here.
    m_pending.emplace(callId, &pending);
    // A caller that pumps its messages cannot wait in the socket: a thread reads for it.
    if (pumping) StartReaderThread(guard);
  }
  std::vector<uint8_t>& bytes = request.Buffer();
  // The id is known only now, so it is patched into the finished message, low byte first: id
  // 0x0102 becomes 02 01 00 00 at bytes 8 to 11.
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(callId >> (8 * i));
  bool sent;
  {
    // A lock of its own keeps the bytes of concurrent requests from mixing, while m_lock stays
    // free for the reader to deliver replies during a long send.
    std::lock_guard<std::mutex> guard(m_sendLock);
    sent = channel::Send(m_fd, bytes);
  }
  // No return here: the shutdown makes the reader fail, which sets m_dead and ends the waits
  // below, and the pending entry is then removed as usual.
  if (!sent) Close();
  if (pumping) {
    // The caller's own posted messages keep being dispatched while its call is out.
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        // Tested under the lock before each wait, since a wake-up may have been for a message
        // only.
        if (pending.done || m_dead) break;
      }
      DWORD woke = MsgWaitForMultipleObjects(1, &pending.event, FALSE, INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // kept for the caller's own loop
            break;
          }
          DispatchMessageW(&msg);
        }
      } else if (woke == WAIT_FAILED) {
        break;
      }
    }
  }
  // Other callers wait while one of them reads the socket for all (no thread hop for the
  // common case of one call at a time).
  std::unique_lock<std::mutex> guard(m_lock);
  // A pumping caller normally gets here with its reply done or the connection dead and skips the
  // loop; after WAIT_FAILED it waits here without pumping.
  while (!pending.done && !m_dead) {
    if (m_reading) {
      m_replied.wait(guard);
      continue;
    }
    m_reading = true;
    guard.unlock();
    ReadOne();
    guard.lock();
    m_reading = false;
    // Hands the reading over. ReadOne has notified too, but while m_reading was still true, so a
    // waiter may have gone back to sleep. If A leaves with its reply, B must wake now to read its
    // own.
    m_replied.notify_all();
  }
  m_pending.erase(callId);
  if (pending.event) CloseHandle(pending.event);
  if (!pending.done) return RPC_E_DISCONNECTED;
  *reply = std::move(pending.reply);
  return S_OK;
}

// ---- proxies ----

namespace {

// The IClassFactory of a remote class: CreateInstance binds a connection of its own.
class ClassFactoryProxy final : public IClassFactory, public ProxyObject {
 public:
  explicit ClassFactoryProxy(RemoteObject* owner, uint32_t index) : m_owner(owner), m_index(index) {}
  IUnknown* Interface() override { return static_cast<IClassFactory*>(this); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateLocalInstance(m_owner->Path(), riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    // Unlike CreateInstance, this goes over the factory's own connection, to the class object
    // bound there.
    wire::Writer request = m_owner->NewCall(m_index, remoting::kMethodLockServer);
    request.I32(lock);
    std::vector<uint8_t> reply;
    HRESULT hr = m_owner->Connection()->Transact(request, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader in(reply.data(), reply.size());
    hr = in.I32();
    return in.AtEnd() ? hr : RPC_E_SERVERFAULT;
  }

 private:
  RemoteObject* m_owner;
  uint32_t m_index;
};

}  // namespace

// One interface of the remote object.
class RemoteObject::Interface final : public ProxyContext {
 public:
  Interface(RemoteObject* owner, uint32_t index, remoting::Marshaling marshaling)
      : m_owner(owner), m_index(index), m_marshaling(std::move(marshaling)) {}

  // The three IUnknown methods go to the owner, so that all interfaces have one identity and one
  // count. The plain owner pointer is enough because the owner holds this object in m_interfaces.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }

  HRESULT CallMethod(UINT slot, const void* const* args, size_t count) override {
    // info is set for described interfaces only, and the slot indexes its method list, so both are
    // checked before use.
    if (!m_marshaling.info || slot >= m_marshaling.info->methods.size()) return RPC_E_SERVERFAULT;
    const MethodInfo& method = m_marshaling.info->methods[slot];
    wire::Writer request = m_owner->NewCall(m_index, slot);
    if (HRESULT hr = marshal::WriteInArguments(method, args, count, request); FAILED(hr)) return hr;
    std::vector<uint8_t> reply;
    HRESULT hr = m_owner->Connection()->Transact(request, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader in(reply.data(), reply.size());
    hr = in.I32();
    if (!in.Ok()) return RPC_E_SERVERFAULT;
    if (FAILED(hr) && in.AtEnd()) return hr;  // refused before the call (no out values)
    return marshal::ReadOutArguments(method, args, in) ? hr : RPC_E_SERVERFAULT;
  }

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    wire::Writer request = m_owner->NewCall(m_index, remoting::kMethodGetTypeInfoCount);
    std::vector<uint8_t> reply;
    HRESULT hr = m_owner->Connection()->Transact(request, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader in(reply.data(), reply.size());
    hr = in.I32();
    UINT count = in.U32();
    if (!in.AtEnd()) return RPC_E_SERVERFAULT;
    *pctinfo = count;
    return hr;
  }

  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    wire::Writer request = m_owner->NewCall(m_index, remoting::kMethodGetIDsOfNames);
    request.Guid(riid);
    request.U32(lcid);
    request.U32(count);
    for (UINT i = 0; i < count; ++i) request.Text(names[i]);
    std::vector<uint8_t> reply;
    HRESULT hr = m_owner->Connection()->Transact(request, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader in(reply.data(), reply.size());
    hr = in.I32();
    // One id is read per name whatever hr says, so a lookup that fails can still hand back ids.
    for (UINT i = 0; i < count; ++i) ids[i] = in.I32();
    return in.AtEnd() ? hr : RPC_E_SERVERFAULT;
  }

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    if (!params) return E_POINTER;
    wire::Writer request = m_owner->NewCall(m_index, remoting::kMethodInvoke);
    request.I32(id);
    request.Guid(riid);
    request.U32(lcid);
    request.U16(flags);
    request.U32(params->cArgs);
    // Arguments travel in rgvarg order, which in DISPPARAMS is last argument first: for f(1, 2)
    // the 2 is sent first.
    for (UINT i = 0; i < params->cArgs; ++i) {
      if (HRESULT hr = request.Variant(params->rgvarg[i]); FAILED(hr)) return hr;
    }
    request.U32(params->cNamedArgs);
    for (UINT i = 0; i < params->cNamedArgs; ++i) request.I32(params->rgdispidNamedArgs[i]);
    request.U8(result ? 1 : 0);
    std::vector<uint8_t> reply;
    HRESULT hr = m_owner->Connection()->Transact(request, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader in(reply.data(), reply.size());
    hr = in.I32();
    uint8_t hasResult = in.U8();
    // The result is kept here until the whole reply has proved well formed, so a malformed one
    // leaves the caller's VARIANT untouched.
    VARIANT value;
    VariantInit(&value);
    if (hasResult && !in.Variant(&value)) return RPC_E_SERVERFAULT;
    UINT error = in.U32();
    if (!in.AtEnd()) {
      VariantClear(&value);
      return RPC_E_SERVERFAULT;
    }
    if (result) {
      // Frees what the caller's VARIANT held, so it must have been initialized. The plain copy
      // then passes ownership of the value on, which is why value is not cleared on this branch.
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
    if (argErr) *argErr = error;
    if (excepInfo) *excepInfo = EXCEPINFO{};
    return hr;
  }

  uint32_t Index() const { return m_index; }
  ProxyObject* Proxy() { return m_proxy.get(); }
  void SetProxy(std::unique_ptr<ProxyObject> proxy) { m_proxy = std::move(proxy); }

 private:
  RemoteObject* m_owner;
  uint32_t m_index;
  remoting::Marshaling m_marshaling;
  std::unique_ptr<ProxyObject> m_proxy;
};

RemoteObject::RemoteObject(std::shared_ptr<ClientConnection> connection) : m_connection(std::move(connection)) {}

RemoteObject::~RemoteObject() { m_connection->Close(); }

wire::Writer RemoteObject::NewCall(uint32_t index, uint32_t method) {
  wire::Writer request(channel::NewMessage(MessageKind::Call));
  request.U32(index);
  request.U32(method);
  return request;
}

HRESULT RemoteObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  {
    // Released before the request goes out: Transact may dispatch messages that call
    // QueryInterface again on this thread, and the mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_interfaces) {
      if (entry.first == riid) {
        *ppv = entry.second->Proxy()->Interface();
        AddRef();
        return S_OK;
      }
    }
  }
  remoting::Marshaling marshaling = remoting::FindMarshaling(riid);
  if (marshaling.carrier == Carrier::None) return E_NOINTERFACE;
  wire::Writer request(channel::NewMessage(MessageKind::QueryInterface));
  request.Guid(riid);
  remoting::WriteShape(marshaling, request);
  std::vector<uint8_t> reply;
  HRESULT hr = m_connection->Transact(request, &reply);
  if (FAILED(hr)) return hr;
  wire::Reader in(reply.data(), reply.size());
  hr = in.I32();
  // A failure may come alone; otherwise an index must follow and end the reply.
  if (FAILED(hr) && in.AtEnd()) return hr;
  uint32_t index = in.U32();
  if (!in.AtEnd()) return RPC_E_SERVERFAULT;
  if (FAILED(hr)) return hr;
  return AddInterface(riid, index, std::move(marshaling), ppv);
}

HRESULT RemoteObject::AddInterface(REFIID riid, uint32_t index, remoting::Marshaling marshaling, void** ppv) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_interfaces) {
    if (entry.first == riid) {  // another thread asked for it meanwhile
      *ppv = entry.second->Proxy()->Interface();
      AddRef();
      return S_OK;
    }
  }
  // Copied out first, because marshaling is moved into the Interface below.
  Carrier carrier = marshaling.carrier;
  const InterfaceBinding* binding = marshaling.binding;
  std::shared_ptr<const InterfaceInfo> info = marshaling.info;
  auto iface = std::make_unique<Interface>(this, index, std::move(marshaling));
  switch (carrier) {
    case Carrier::ClassFactory:
      iface->SetProxy(std::make_unique<ClassFactoryProxy>(this, index));
      break;
    case Carrier::Dispatch:
      iface->SetProxy(std::make_unique<InterfaceProxy<IDispatch>>(iface.get()));
      break;
    case Carrier::Described:
      // The compiled proxy where this program has one, else one made from the description.
      iface->SetProxy(std::unique_ptr<ProxyObject>(binding ? binding->makeProxy(iface.get())
                                                           : MakeRuntimeProxy(std::move(info), iface.get())));
      if (!iface->Proxy()) return E_NOINTERFACE;
      break;
    case Carrier::None:
      return E_NOINTERFACE;
  }
  *ppv = iface->Proxy()->Interface();
  // Entered only once its proxy exists, so lookups never find a null one. The unique_ptr keeps the
  // Interface at its address when the vector grows, and pointers already given out stay valid.
  m_interfaces.emplace_back(riid, std::move(iface));
  AddRef();
  return S_OK;
}

ULONG RemoteObject::AddRef() { return ++m_refs; }

ULONG RemoteObject::Release() {
  // The result of the atomic decrement is kept, so just one thread sees zero, and no member is
  // read after the delete.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// ---- binding ----

HRESULT BindOnConnection(std::shared_ptr<ClientConnection> connection, uint32_t mode, REFIID riid, void** ppv) {
  // IUnknown binds the interface every object of the system offers for travel, IDispatch, and
  // answers the object's identity.
  IID bound = riid == IID_IUnknown ? IID_IDispatch : riid;
  remoting::Marshaling marshaling = remoting::FindMarshaling(bound);
  // Until a RemoteObject owns the connection, each failure has to close it here; afterwards the
  // object's destructor does.
  if (marshaling.carrier == Carrier::None) {
    connection->Close();
    return E_NOINTERFACE;
  }
  wire::Writer request(channel::NewMessage(MessageKind::Bind));
  request.U32(mode);
  request.Guid(bound);
  remoting::WriteShape(marshaling, request);
  std::vector<uint8_t> reply;
  HRESULT hr = connection->Transact(request, &reply);
  if (FAILED(hr)) {
    connection->Close();
    return hr;
  }
  wire::Reader in(reply.data(), reply.size());
  hr = in.I32();
  uint32_t index = 0;
  if (!(FAILED(hr) && in.AtEnd())) {
    index = in.U32();
    if (!in.AtEnd()) hr = RPC_E_SERVERFAULT;
  }
  if (FAILED(hr)) {
    connection->Close();
    return hr;
  }
  // The count starts at 1 for this function, and AddInterface makes it 2. For IUnknown the swap
  // below goes to 1 and back to 2. The final Release leaves 1 for the caller, or, when
  // AddInterface failed, reaches 0 and deletes the object.
  auto* object = new RemoteObject(std::move(connection));
  void* boundPointer = nullptr;
  hr = object->AddInterface(bound, index, std::move(marshaling), &boundPointer);
  if (SUCCEEDED(hr) && riid == IID_IUnknown) {
    static_cast<IUnknown*>(boundPointer)->Release();
    boundPointer = static_cast<IUnknown*>(object);
    object->AddRef();
  }
  object->Release();  // the interface's reference keeps it
  if (FAILED(hr)) return hr;
  *ppv = boundPointer;
  return S_OK;
}

HRESULT BindRemoteObject(const std::string& path, uint32_t mode, REFIID riid, void** ppv) {
  int error = 0;
  std::shared_ptr<ClientConnection> connection = ClientConnection::Open(path, &error);
  // A missing socket, one without a listener and a server that may not serve the class count as a
  // server that could not be started; other errors count as a lost connection.
  if (!connection)
    return error == ENOENT || error == ECONNREFUSED || error == EACCES ? CO_E_SERVER_EXEC_FAILURE : RPC_E_DISCONNECTED;
  return BindOnConnection(std::move(connection), mode, riid, ppv);
}

}  // namespace lmn45::com::detail
