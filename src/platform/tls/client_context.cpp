#include "platform/tls/client_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <memory>

#include "platform/tls/tls_error.h"
#include "platform/tls/trust_store.h"

namespace platform::tls {
namespace {

struct ContextHolder {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx{nullptr, &SSL_CTX_free};
  os::Error error;
  os::Error notice;  // where the search for a trust store looked, when it found none
};

std::atomic<NoticeHandler> notice_handler{nullptr};

ContextHolder MakeContext() {
  ContextHolder h;
  ERR_clear_error();
  h.ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!h.ctx) {
    h.error = os::Error::New("tls: context: " + LastErrorText());
    return h;
  }
  SSL_CTX* ctx = h.ctx.get();
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Writes may stop half-way on a socket that is not ready and go on from a moved buffer.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    h.error = os::Error::New("tls: context: " + LastErrorText());
    h.ctx.reset();
    return h;
  }
  h.notice = LoadTrustStore(ctx, DefaultTrustStorePlaces());
  return h;
}

}  // namespace

os::Error ClientContext(ssl_ctx_st*& ctx) {
  static const ContextHolder holder = MakeContext();
  static std::atomic<bool> noticed{false};
  if (holder.notice && !noticed.exchange(true)) {
    if (const NoticeHandler handler = notice_handler.load()) handler(holder.notice.Text());
  }
  ctx = holder.ctx.get();
  return holder.error;
}

void SetNoticeHandler(NoticeHandler handler) { notice_handler.store(handler); }

}  // namespace platform::tls
