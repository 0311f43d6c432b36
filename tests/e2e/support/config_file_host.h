// ConfigFileHost: a fixture for tests of the host started with "-config-file=conf.json" and its
// control service on a free loopback port (base is its URL). StartHost writes the files given
// into a fresh working directory, starts the host under the fixture's app uuid and waits until
// the control service listens; the host ends with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"

namespace e2e {

class ConfigFileHost : public ::testing::Test {
 protected:
  explicit ConfigFileHost(std::string app_uuid) : app_uuid_(std::move(app_uuid)) {}

  void StartHost(std::map<std::string, std::string> files) {
    host = std::make_unique<HostProcess>(HostOptions{
        .files = std::move(files),
        .args = {"-app-uuid=" + app_uuid_, "-cmd-addr=127.0.0.1:" + std::to_string(port), "-config-file=conf.json"}});
    ASSERT_TRUE(host->Start().Ok());
    ASSERT_TRUE(WaitListening(port, true)) << host->Output();
  }

  const uint16_t port = FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<HostProcess> host;

 private:
  const std::string app_uuid_;
};

}  // namespace e2e
