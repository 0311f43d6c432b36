// Pages of another site for the browser tests: a python3 file server on a free loopback port,
// reached as "localhost" (another origin than the host's 127.0.0.1), and headless Chromium
// opening its pages until their requests are done.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "e2e/support/control_requests.h"
#include "e2e/support/host_process.h"
#include "support/headless_browser.h"

namespace e2e {

class OtherSite {
 public:
  // pages: file name -> content.
  explicit OtherSite(const std::map<std::string, std::string>& pages)
      : port_(FreeLoopbackPort()),
        server_({.files = pages,
                 .args = {"-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1"},
                 .executable = "/usr/bin/python3"}) {}

  // Starts the server and waits until it accepts; false when it did not start.
  bool Start() { return server_.Start().Ok() && WaitListening(port_, true); }

  // The document of page once its timers and requests are done; extra_flags go to the browser.
  plgtest::DomDump Open(const std::string& page, const std::string& extra_flags = "") const {
    return plgtest::DumpDom("http://localhost:" + std::to_string(port_) + "/" + page,
                            "--virtual-time-budget=20000 " + extra_flags);
  }

  HostProcess& server() { return server_; }

 private:
  uint16_t port_;
  HostProcess server_;
};

}  // namespace e2e
