// platform::tls trust store: where the TLS client context finds the certificate authorities it
// trusts, and the loading of them.
//
// A static executable carries the built-in paths of the OpenSSL it was built with, which a device
// need not have: the search also takes the places distributions use. SSL_CERT_FILE replaces the
// bundle files searched and SSL_CERT_DIR (folders separated by ':') the folders, as in OpenSSL.
// Otherwise the files are OpenSSL's built-in file, /etc/ssl/certs/ca-certificates.crt and
// /etc/pki/tls/certs/ca-bundle.crt, the folders OpenSSL's built-in folder and /etc/ssl/certs.
#pragma once

#include <string>
#include <vector>

#include "platform/os/error.h"

struct ssl_ctx_st;

namespace platform::tls {

struct TrustStorePlaces {
  std::vector<std::string> files;  // bundles of PEM certificates, in the order tried
  std::vector<std::string> dirs;   // folders of hashed certificate links (c_rehash)
};

// The places from the environment and the defaults above.
TrustStorePlaces DefaultTrustStorePlaces();

// Loads into ctx the first file that holds at least one certificate and every folder (each once)
// that holds a hashed certificate link. Succeeds when one of them was loaded, else returns a
// notice of kind kNotFound that names every place looked in; nothing is trusted then, and every
// peer is refused.
os::Error LoadTrustStore(ssl_ctx_st* ctx, const TrustStorePlaces& places);

}  // namespace platform::tls
