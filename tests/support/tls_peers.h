// TLS peers for tests of outgoing TLS connections.
//
// TestPki::Get() makes, once per process, a throw-away certificate authority and server
// identities in a temporary directory with OpenSSL, and points SSL_CERT_FILE at the authority,
// so that the process's TLS client context (made on first use, after this) trusts it and nothing
// else but the system store. The identities name "localhost" and 127.0.0.1 unless told:
//   good        issued by the trusted authority, valid now
//   expired     issued by the trusted authority, expired yesterday
//   untrusted   issued by an authority nobody trusts
//   other_host  issued by the trusted authority for "other.example" only
// kTlsRefusals lists how a client must refuse the last three.
//
// TlsFront is a TLS server on 127.0.0.1 with one identity. In kRelay mode it finishes each
// handshake and relays the bytes both ways to a plain TCP server on 127.0.0.1 (an HttpStub, a
// WebSocket server): any plain test peer gets a TLS face. The other modes are hostile peers:
// kHang reads what the client sends and never answers, kGarbage answers the client's hello with
// bytes that are not TLS, kVanish closes as soon as the hello arrives. Cut() drops every relayed
// connection at once, without TLS's close_notify. kPlainRelay relays the same way without TLS
// (the reference of benchmarks). A relay ends only at a peer's end or a real error: a call that
// a signal interrupts is made again. The destructor stops and joins every thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

struct TlsIdentity {
  std::string cert_file, key_file;
};

class TestPki {
 public:
  static const TestPki& Get() {
    static const TestPki pki;
    return pki;
  }

  std::string ca_file;
  TlsIdentity good, expired, untrusted, other_host;

 private:
  using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
  using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
  static constexpr long kDay = 24 * 3600;

  TestPki() {
    const Key ca_key = NewKey(), stranger_key = NewKey();
    const Cert ca = NewCert(ca_key.get(), "plghost test CA", nullptr, nullptr, -kDay, 30 * kDay, "", true);
    const Cert stranger = NewCert(stranger_key.get(), "stranger CA", nullptr, nullptr, -kDay, 30 * kDay, "", true);
    ca_file = dir_.File("ca.pem");
    WriteCert(ca.get(), ca_file);
    const std::string local = "DNS:localhost,IP:127.0.0.1";
    good = Issue("good", ca.get(), ca_key.get(), -3600, kDay, local);
    expired = Issue("expired", ca.get(), ca_key.get(), -2 * kDay, -kDay, local);
    untrusted = Issue("untrusted", stranger.get(), stranger_key.get(), -3600, kDay, local);
    other_host = Issue("other", ca.get(), ca_key.get(), -3600, kDay, "DNS:other.example");
    ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
  }

  static Key NewKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

  static void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) return;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  static Cert NewCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key, long from_s,
                      long to_s, const std::string& san, bool ca) {
    static long serial = 1;
    Cert cert(X509_new(), &X509_free);
    X509* x = cert.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), from_s);
    X509_gmtime_adj(X509_getm_notAfter(x), to_s);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : x;
    AddExt(x, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExt(x, signer, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    AddExt(x, signer, NID_subject_key_identifier, "hash");
    AddExt(x, signer, NID_authority_key_identifier, "keyid:always");
    if (!ca) AddExt(x, signer, NID_ext_key_usage, "serverAuth");
    if (!san.empty()) AddExt(x, signer, NID_subject_alt_name, san);
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
  }

  static void WriteCert(X509* cert, const std::string& path) {
    if (FILE* f = std::fopen(path.c_str(), "w")) {
      PEM_write_X509(f, cert);
      std::fclose(f);
    }
  }

  TlsIdentity Issue(const std::string& name, X509* ca, EVP_PKEY* ca_key, long from_s, long to_s,
                    const std::string& san) {
    const Key key = NewKey();
    const Cert cert = NewCert(key.get(), name, ca, ca_key, from_s, to_s, san, false);
    TlsIdentity id{dir_.File(name + "-cert.pem"), dir_.File(name + "-key.pem")};
    WriteCert(cert.get(), id.cert_file);
    if (FILE* f = std::fopen(id.key_file.c_str(), "w")) {
      PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
      std::fclose(f);
    }
    return id;
  }

  TempDir dir_;
};

// Certificates every TLS client must refuse, the host it dials, and OpenSSL's reason.
struct TlsRefusal {
  const char* what;
  const TlsIdentity TestPki::*identity;
  const char* host;
  const char* error;
};
inline constexpr TlsRefusal kTlsRefusals[] = {
    {"untrusted", &TestPki::untrusted, "127.0.0.1", "tls: certificate verify failed: unable to get local issuer certificate"},
    {"expired", &TestPki::expired, "127.0.0.1", "tls: certificate verify failed: certificate has expired"},
    {"other host by IP", &TestPki::other_host, "127.0.0.1", "tls: certificate verify failed: IP address mismatch"},
    {"other host by name", &TestPki::other_host, "localhost", "tls: certificate verify failed: hostname mismatch"},
};

class TlsFront {
 public:
  enum class Mode { kRelay, kPlainRelay, kHang, kGarbage, kVanish };

  TlsFront(const TlsIdentity& id, int backend_port, Mode mode = Mode::kRelay)
      : backend_port_(backend_port), mode_(mode), ctx_(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test binary
    SSL_CTX_use_certificate_file(ctx_.get(), id.cert_file.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_.get(), id.key_file.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TlsFront() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    Cut();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    ::close(listener_);
  }
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& scheme, const std::string& path = "/", const std::string& host = "127.0.0.1") const {
    return scheme + "://" + host + ":" + std::to_string(port_) + path;
  }
  int Accepted() const { return accepted_.load(); }
  int Handshakes() const { return handshakes_.load(); }
  // The server name the client sent in its last finished handshake ("" without one).
  std::string LastServerName() const {
    std::lock_guard lock(mu_);
    return server_name_;
  }
  void Cut() {
    std::lock_guard lock(mu_);
    cut_ = true;
    for (const int fd : live_) ::shutdown(fd, SHUT_RDWR);
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      cut_ = false;
      live_.insert(fd);
      threads_.emplace_back([this, fd] {
        Serve(fd);
        Forget(fd);
      });
    }
  }

  void Forget(int fd) {
    {
      std::lock_guard lock(mu_);
      live_.erase(fd);
    }
    ::close(fd);
  }

  void Serve(int fd) {
    char buf[16 * 1024];
    switch (mode_) {
      case Mode::kHang:
        while (Recv(fd, buf, sizeof buf) > 0) {
        }
        return;
      case Mode::kGarbage:
        if (Recv(fd, buf, sizeof buf) > 0) {
          const char junk[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\nnot tls at all";
          SendAll(fd, junk, sizeof junk - 1);
        }
        return;
      case Mode::kVanish:
        Recv(fd, buf, sizeof buf);
        return;
      case Mode::kRelay:
      case Mode::kPlainRelay:
        Relay(fd, buf, sizeof buf);
        return;
    }
  }

  void Relay(int fd, char* buf, size_t size) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, &SSL_free);
    if (mode_ == Mode::kRelay) {
      ssl.reset(SSL_new(ctx_.get()));
      SSL_set_fd(ssl.get(), fd);
      if (Retried(ssl.get(), [&] { return SSL_accept(ssl.get()); }) != 1) {
        ERR_clear_error();
        return;
      }
      ++handshakes_;
      std::lock_guard lock(mu_);
      const char* sni = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
      server_name_ = sni ? sni : "";
    }
    const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(backend_port_));
    {
      std::lock_guard lock(mu_);
      live_.insert(backend);
    }
    const int one = 1;  // relayed pieces go on at once, as the peers wrote them
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(backend, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (Connect(backend, a)) Pump(ssl.get(), fd, backend, buf, size);
    bool cut;
    {
      std::lock_guard lock(mu_);
      cut = cut_;
    }
    if (ssl && !cut) {
      ERR_clear_error();
      while (SSL_shutdown(ssl.get()) < 0 && SSL_get_error(ssl.get(), -1) == SSL_ERROR_WANT_WRITE) ERR_clear_error();
    }
    ERR_clear_error();
    Forget(backend);
  }

  // Relays between the client's socket fd (through ssl when there is one) and backend.
  static void Pump(SSL* ssl, int fd, int backend, char* buf, size_t size) {
    const auto pending = [&] { return ssl ? SSL_pending(ssl) : 0; };
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}};
      if (pending() == 0 && !Poll(p, 2)) return;
      if (pending() > 0 || p[0].revents != 0) {
        const ssize_t n = ssl ? Retried(ssl, [&] { return SSL_read(ssl, buf, static_cast<int>(size)); })
                              : Recv(fd, buf, size);
        if (n <= 0 || !SendAll(backend, buf, static_cast<size_t>(n))) return;
      }
      if (p[1].revents != 0) {
        const ssize_t n = Recv(backend, buf, size);
        if (n <= 0) return;
        if (ssl ? Retried(ssl, [&] { return SSL_write(ssl, buf, static_cast<int>(n)); }) <= 0
                : !SendAll(fd, buf, static_cast<size_t>(n))) {
          return;
        }
      }
    }
  }

  // The calls below are made again when a signal interrupts them. On these blocking sockets
  // OpenSSL reports an interrupted read or write as SSL_ERROR_WANT_READ or _WANT_WRITE.
  template <class Op>
  static int Retried(SSL* ssl, Op op) {
    for (;;) {
      ERR_clear_error();
      const int rc = op();
      if (rc > 0) return rc;
      const int error = SSL_get_error(ssl, rc);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return rc;
    }
  }

  static bool Poll(pollfd* p, nfds_t n) {
    for (;;) {
      if (::poll(p, n, -1) >= 0) return true;
      if (errno != EINTR) return false;
    }
  }

  static ssize_t Recv(int fd, char* buf, size_t size) {
    for (;;) {
      const ssize_t n = ::recv(fd, buf, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  static bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
      const ssize_t put = ::send(fd, data, n, MSG_NOSIGNAL);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      data += put;
      n -= static_cast<size_t>(put);
    }
    return true;
  }

  // An interrupted connect goes on in the background: its end is waited for.
  static bool Connect(int fd, const sockaddr_in& a) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    if (!Poll(&p, 1)) return false;
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }

  const int backend_port_;
  const Mode mode_;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;  // guards the fields below
  std::vector<std::thread> threads_;
  std::set<int> live_;
  bool cut_ = false;
  std::string server_name_;
};

}  // namespace testsupport
