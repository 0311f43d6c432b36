#include "platform/tls/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace platform::tls {
namespace {

std::vector<std::string> SplitFolders(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    if (colon != 0) out.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return out;
}

// OpenSSL finds a certificate in a folder by the hash of its subject: <8 hex digits>.<n>.
bool IsHashedLink(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot != 8 || dot + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = i < 8 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                          : i == 8 || std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  return true;
}

bool HoldsHashedLink(const std::string& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (IsHashedLink(it->path().filename().string())) return true;
  }
  return false;
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  return ec ? path : real.string();
}

}  // namespace

TrustStorePlaces DefaultTrustStorePlaces() {
  TrustStorePlaces p;
  if (const char* file = std::getenv(X509_get_default_cert_file_env()); file != nullptr && *file != '\0') {
    p.files = {file};
  } else {
    p.files = {X509_get_default_cert_file(), "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"};
  }
  if (const char* dirs = std::getenv(X509_get_default_cert_dir_env()); dirs != nullptr && *dirs != '\0') {
    p.dirs = SplitFolders(dirs);
  } else {
    p.dirs = {X509_get_default_cert_dir(), "/etc/ssl/certs"};
  }
  return p;
}

os::Error LoadTrustStore(ssl_ctx_st* ctx, const TrustStorePlaces& places) {
  bool loaded = false;
  for (const std::string& file : places.files) {
    if (SSL_CTX_load_verify_file(ctx, file.c_str()) == 1) {
      loaded = true;
      break;
    }
  }
  std::vector<std::string> taken;
  for (const std::string& dir : places.dirs) {
    const std::string real = Canonical(dir);
    if (std::find(taken.begin(), taken.end(), real) != taken.end() || !HoldsHashedLink(dir)) continue;
    taken.push_back(real);
    if (SSL_CTX_load_verify_dir(ctx, dir.c_str()) == 1) loaded = true;
  }
  ERR_clear_error();  // the failed tries above leave their reasons in the queue
  if (loaded) return {};
  std::string where;
  for (const auto* list : {&places.files, &places.dirs}) {
    for (const std::string& place : *list) where += (where.empty() ? "" : ", ") + place;
  }
  return os::Error::New(os::ErrorKind::kNotFound,
                        "tls: no trusted certificate authorities found (looked in " + where +
                            "; SSL_CERT_FILE and SSL_CERT_DIR name others): every TLS peer will be refused");
}

}  // namespace platform::tls
