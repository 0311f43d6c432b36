// platform::tls::ClientContext: the one TLS client context of the process, made on first use.
//
// Every outgoing TLS connection uses it: TLS 1.2 or newer, the library's default cipher suites,
// no renegotiation, and the peer's certificate chain always verified against the system trust
// store as tls/trust_store.h finds it (SSL_CERT_FILE and SSL_CERT_DIR in the environment take the
// place of the usual files and folders). Nothing turns verification off. The store is read when
// the context is made, so the environment must be set before the first TLS connection. When no
// store is found, the notice that says where the search looked goes once to the notice handler.
#pragma once

#include <string>

#include "platform/os/error.h"

struct ssl_ctx_st;

namespace platform::tls {

// The context in ctx, or the error why it could not be made (the same on every call) with ctx
// nullptr.
os::Error ClientContext(ssl_ctx_st*& ctx);

// Receives the context's notice (no trust store found), once per process, on the thread of the
// first TLS connection, with no lock held. Set it before the first TLS connection; nullptr drops
// the notice.
using NoticeHandler = void (*)(const std::string& notice);
void SetNoticeHandler(NoticeHandler handler);

}  // namespace platform::tls
