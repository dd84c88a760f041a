// Internal to the COM stand-in: the client side of an object in another process. A
// ClientConnection carries the calls of one remote object: a waiting caller reads the replies
// for all callers, except once a caller that pumps messages has come, when a thread of the
// connection reads them;
// a RemoteObject is the object's identity in this process and owns one proxy per interface
// that it was asked for. Its last Release closes the connection, which releases the server's
// references. A caller in a single-threaded apartment keeps dispatching its own messages while
// its call is out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Channel.h"
#include "platform/com/Remoting.h"
#include "platform/com/Wire.h"

namespace lmn45::com::detail {

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
 public:
  // Connects to the socket at path; null with *error (errno) when nobody listens there, or
  // EACCES when the one who does may not serve there (ClassServers.h).
  static std::shared_ptr<ClientConnection> Open(const std::string& path, int* error);
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // Sends request (a message from channel::NewMessage) and waits for its reply, whose body
  // (after the header) lands in *reply. RPC_E_DISCONNECTED when the server is gone.
  HRESULT Transact(wire::Writer& request, std::vector<uint8_t>* reply);
  void Close();
  const std::string& Path() const { return m_path; }

 private:
  struct Pending;
  ClientConnection(int fd, std::string path);
  // One reply delivered to its caller; false when the connection has ended (all callers woken).
  bool ReadOne();
  void StartReaderThread(std::unique_lock<std::mutex>& held);

  int m_fd;
  std::string m_path;
  std::mutex m_sendLock;
  std::mutex m_lock;
  std::condition_variable m_replied;
  std::map<uint32_t, Pending*> m_pending;
  uint32_t m_nextCallId = 1;
  bool m_dead = false;
  bool m_reading = false;       // someone waits in the socket for replies
  bool m_readerThread = false;  // the connection's thread reads (for good)
  std::vector<uint8_t> m_buffer;  // of whoever reads
};

class RemoteObject final : public IUnknown {
 public:
  explicit RemoteObject(std::shared_ptr<ClientConnection> connection);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Makes the proxy of an interface the server has given index; *ppv its pointer (AddRef'd).
  HRESULT AddInterface(REFIID riid, uint32_t index, remoting::Marshaling marshaling, void** ppv);
  // A Call message to interface index, method.
  static wire::Writer NewCall(uint32_t index, uint32_t method);
  ClientConnection* Connection() const { return m_connection.get(); }
  const std::string& Path() const { return m_connection->Path(); }

 private:
  class Interface;
  ~RemoteObject();

  std::shared_ptr<ClientConnection> m_connection;
  std::atomic<ULONG> m_refs{1};
  std::mutex m_lock;
  std::vector<std::pair<IID, std::unique_ptr<Interface>>> m_interfaces;
};

// Connects to the class socket at path and binds a remote object: mode kBindClass (the class
// object) or kBindCreate (a new instance); *ppv its riid interface.
HRESULT BindRemoteObject(const std::string& path, uint32_t mode, REFIID riid, void** ppv);
HRESULT BindOnConnection(std::shared_ptr<ClientConnection> connection, uint32_t mode, REFIID riid, void** ppv);

}  // namespace lmn45::com::detail
