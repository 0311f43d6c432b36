// A host that finds no trust store says once, at its first TLS connection, where it looked, and
// refuses every TLS peer as it would an untrusted one (the environment points both searches at
// places that hold nothing; the host inherits it).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/temp_dir.h"
#include "support/tls_peers.h"
#include "support/ws_peers.h"

namespace {

// Sets one environment variable for the scope, and restores it.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(TrustStore, NoStoreIsLoggedOnceWithWhereTheSearchLooked) {
  const auto& pki = testsupport::TestPki::Get();  // before the settings below: it sets SSL_CERT_FILE
  testsupport::TempDir empty;
  const std::string file = empty.File("no-bundle.pem"), dir = empty.File("no-certs");
  const EnvSetting file_setting("SSL_CERT_FILE", file), dir_setting("SSL_CERT_DIR", dir);
  testsupport::PyWsPeer ws_server(testsupport::kWsServerScript);
  testsupport::TlsFront front(pki.good, ws_server.Port());

  const auto bridge = [&](const std::string& id) {
    return R"({"id":")" + id + R"(","type":"net.wsclt.ex","conf":{"url":")" + front.Url("wss", "/" + id) + R"("}})";
  };
  e2e::HostProcess host({.files = {{"plugs/a.json", bridge("a")}, {"plugs/b.json", bridge("b")}}});
  ASSERT_TRUE(host.Start().Ok());

  const std::string refused = "tls: certificate verify failed: unable to get local issuer certificate";
  // Both bridges, twice each; a failure of one kind is logged once while it repeats.
  ASSERT_TRUE(e2e::WaitUntil([&] { return front.Accepted() >= 4; })) << host.Output();
  ASSERT_TRUE(host.WaitForCount(refused, 2)) << host.Output();
  const std::string out = host.Output();
  EXPECT_EQ(Count(out, refused), 2u) << out;
  EXPECT_EQ(Count(out, "tls: no trusted certificate authorities found"), 1u) << out;
  EXPECT_NE(out.find("looked in " + file + ", " + dir), std::string::npos) << out;
  EXPECT_EQ(front.Handshakes(), 0);
  EXPECT_TRUE(host.Kill(SIGTERM).has_value());
}

}  // namespace
