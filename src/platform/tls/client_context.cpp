#include "platform/tls/client_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

#include "platform/tls/tls_error.h"

namespace platform::tls {
namespace {

struct ContextHolder {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx{nullptr, &SSL_CTX_free};
  std::string error;
};

ContextHolder MakeContext() {
  ContextHolder h;
  ERR_clear_error();
  h.ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!h.ctx) {
    h.error = "tls: context: " + LastErrorText();
    return h;
  }
  SSL_CTX* ctx = h.ctx.get();
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // Writes may stop half-way on a socket that is not ready and go on from a moved buffer.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(ctx) != 1) {
    h.error = "tls: context: " + LastErrorText();
    h.ctx.reset();
  }
  return h;
}

}  // namespace

ssl_ctx_st* ClientContext(std::string& error) {
  static const ContextHolder holder = MakeContext();
  error = holder.error;
  return holder.ctx.get();
}

}  // namespace platform::tls
