// platform::tls::ClientContext: the one TLS client context of the process, made on first use.
//
// Every outgoing TLS connection uses it: TLS 1.2 or newer, the library's default cipher suites,
// no renegotiation, and the peer's certificate chain always verified against the system trust
// store, that is OpenSSL's default file and directory (SSL_CERT_FILE and SSL_CERT_DIR in the
// environment take their place). Nothing turns verification off. The store is read when the
// context is made, so the environment must be set before the first TLS connection.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace platform::tls {

// The context, or nullptr with error set to why it could not be made (the same on every call).
ssl_ctx_st* ClientContext(std::string& error);

}  // namespace platform::tls
