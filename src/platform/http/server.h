// platform::http::Server: an HTTP/1.1 server, one thread per connection.
//
// Start binds the address and starts the accept thread; every connection gets its own small
// thread that serves its requests one after another while the client keeps it alive (options
// and limits in server_options.h). A request that is not addressed to this device by its Host
// is answered by the server itself, before any handler, and the connection closes
// (host_admission.h: 421 for another name, 400 without exactly one Host). Stop closes the
// listener, shuts every connection down and joins every thread, so the port can be bound again
// as soon as it returns; handlers still running are waited for (their writes fail). Stop may
// be called from any thread, also from inside a handler of this server: it then only signals,
// and the threads are joined by a later Stop or by the destructor. The destructor stops.
//
// Wait blocks until the server has stopped (not from one of its own handlers) and tells why:
// "server closed" (kCancelled) after Stop, else the error that ended accepting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/server_options.h"
#include "platform/os/error.h"

namespace platform::http {

namespace internal {
class ServerCore;
}

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Success once listening; else why not ("listen tcp 127.0.0.1:80: bind: Permission denied",
  // of the kind the listen gave). A server starts at most once: a second Start fails with
  // "server already started" (kAlreadyExists), one after Stop with "server closed" (kCancelled).
  os::Error Start();
  void Stop();
  os::Error Wait();

  // True when called from one of this server's connection threads (inside its handlers). Code
  // that may run there must not wait for the server to end: Stop then only signals.
  bool OnServingThread() const;

  // The bound address ("127.0.0.1:8080") and port, once started.
  std::string Addr() const;
  uint16_t Port() const;

 private:
  std::shared_ptr<internal::ServerCore> core_;
};

}  // namespace platform::http
