#include "platform/tls/socket_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform::tls {
namespace {

struct SocketState {
  int fd;
  bool eof = false;
};

SocketState* StateOf(BIO* bio) { return static_cast<SocketState*>(BIO_get_data(bio)); }

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

int ReadEx(BIO* bio, char* data, size_t size, size_t* got) {
  BIO_clear_retry_flags(bio);
  SocketState* s = StateOf(bio);
  for (;;) {
    const ssize_t n = ::recv(s->fd, data, size, 0);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return 1;
    }
    if (n == 0) {
      s->eof = true;
      return 0;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) BIO_set_retry_read(bio);
    return 0;
  }
}

int WriteEx(BIO* bio, const char* data, size_t size, size_t* put) {
  BIO_clear_retry_flags(bio);
  for (;;) {
    const ssize_t n = ::send(StateOf(bio)->fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
      *put = static_cast<size_t>(n);
      return 1;
    }
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) BIO_set_retry_write(bio);
    return 0;
  }
}

long Ctrl(BIO* bio, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return StateOf(bio)->eof ? 1 : 0;
    default:
      return 0;
  }
}

int Destroy(BIO* bio) {
  delete StateOf(bio);
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* MakeMethod() {
  BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nosigpipe socket");
  if (m == nullptr) return nullptr;
  BIO_meth_set_read_ex(m, ReadEx);
  BIO_meth_set_write_ex(m, WriteEx);
  BIO_meth_set_ctrl(m, Ctrl);
  BIO_meth_set_destroy(m, Destroy);
  return m;
}

}  // namespace

bio_st* NewSocketBio(int fd) {
  static BIO_METHOD* const method = MakeMethod();  // lives as long as the process
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, new SocketState{fd});
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace platform::tls
