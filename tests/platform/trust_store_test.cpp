// The trust store search: the first bundle with a certificate and every folder with hashed links
// are trusted (a peer issued by the authority in them verifies), and a search that finds nothing
// names every place it looked.
#include "platform/tls/trust_store.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/temp_dir.h"
#include "support/tls_peers.h"

namespace {

using platform::tls::LoadTrustStore;
using platform::tls::TrustStorePlaces;
using testsupport::TempDir;
using testsupport::TestPki;

using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Cert ReadCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  Cert cert(f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr, &X509_free);
  if (f) std::fclose(f);
  return cert;
}

// Whether the context's store vouches for the identity's certificate.
bool Verifies(SSL_CTX* ctx, const std::string& cert_file) {
  const Cert leaf = ReadCert(cert_file);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
  if (!leaf || !check || X509_STORE_CTX_init(check.get(), SSL_CTX_get_cert_store(ctx), leaf.get(), nullptr) != 1)
    return false;
  return X509_verify_cert(check.get()) == 1;
}

// A folder as c_rehash leaves it: the authority under the hash of its subject.
void WriteHashedFolder(const std::string& dir, const std::string& ca_file) {
  std::filesystem::create_directories(dir);
  const Cert ca = ReadCert(ca_file);
  char name[32];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca.get()));
  std::filesystem::copy_file(ca_file, dir + "/" + name);
}

TEST(TrustStore, TheFirstBundleOrAHashedFolderIsTrustedAndNothingElse) {
  const TestPki& pki = TestPki::Get();
  TempDir tmp;
  const std::string missing = tmp.File("missing.pem"), empty = tmp.File("empty.pem");
  const std::string hashed = tmp.File("hashed"), plain = tmp.File("plain");
  testsupport::WriteText(empty, "not a certificate\n");
  WriteHashedFolder(hashed, pki.ca_file);
  std::filesystem::create_directories(plain);
  std::filesystem::copy_file(pki.ca_file, plain + "/ca.pem");  // no hashed link: not found by OpenSSL

  struct Case {
    const char* what;
    TrustStorePlaces places;
    bool trusted;
  };
  const Case cases[] = {
      {"a bundle after a missing and a useless one", {{missing, empty, pki.ca_file}, {}}, true},
      {"a hashed folder after a missing one", {{missing}, {tmp.File("none"), hashed}}, true},
      {"the same folder twice", {{}, {hashed, hashed + "/."}}, true},
      {"nothing with a certificate", {{missing, empty}, {plain, tmp.File("none")}}, false},
      {"no places at all", {{}, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_TRUE(ctx);
    const platform::os::Error err = LoadTrustStore(ctx.get(), c.places);
    const std::string& notice = err.Text();
    EXPECT_EQ(err.Ok(), c.trusted) << notice;
    EXPECT_EQ(Verifies(ctx.get(), pki.good.cert_file), c.trusted);
    EXPECT_FALSE(Verifies(ctx.get(), pki.untrusted.cert_file));
    if (!c.trusted) {
      EXPECT_TRUE(err.Is(platform::os::ErrorKind::kNotFound)) << notice;
      for (const auto* list : {&c.places.files, &c.places.dirs})
        for (const std::string& place : *list) EXPECT_NE(notice.find(place), std::string::npos) << place;
    }
  }
}

// Restores one environment variable when it goes.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvSetting() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TrustStore, TheEnvironmentReplacesTheFilesOrFoldersItNames) {
  using Strings = std::vector<std::string>;
  const std::string builtin_file = X509_get_default_cert_file(), builtin_dir = X509_get_default_cert_dir();
  {
    EnvSetting file("SSL_CERT_FILE", nullptr), dir("SSL_CERT_DIR", nullptr);
    const TrustStorePlaces p = platform::tls::DefaultTrustStorePlaces();
    EXPECT_EQ(p.files, (Strings{builtin_file, "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}));
    EXPECT_EQ(p.dirs, (Strings{builtin_dir, "/etc/ssl/certs"}));
  }
  {
    EnvSetting file("SSL_CERT_FILE", "/x/ca.pem"), dir("SSL_CERT_DIR", nullptr);
    const TrustStorePlaces p = platform::tls::DefaultTrustStorePlaces();
    EXPECT_EQ(p.files, Strings{"/x/ca.pem"});
    EXPECT_EQ(p.dirs, (Strings{builtin_dir, "/etc/ssl/certs"}));
  }
  {
    EnvSetting file("SSL_CERT_FILE", nullptr), dir("SSL_CERT_DIR", "/a::/b/c");
    const TrustStorePlaces p = platform::tls::DefaultTrustStorePlaces();
    EXPECT_EQ(p.dirs, (Strings{"/a", "/b/c"}));
    EXPECT_EQ(p.files.size(), 3u);
  }
}

}  // namespace
