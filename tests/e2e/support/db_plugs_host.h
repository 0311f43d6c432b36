// The real host with both database plug-ins on one data source "d": "db.base" on /db/ and
// "db.helper" on /api/, each with the same resources; requests are JSON POSTs made with curl.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "e2e/support/host_process.h"
#include "platform/http_peers.h"
#include "wrapper/super_value.h"

namespace e2e {

class DBPlugsHost {
 public:
  // resources: the "dbres" JSON of both plug-ins.
  DBPlugsHost(const std::string& driver, const std::string& dsn, const std::string& resources)
      : port_(FreeLoopbackPort()) {
    const auto plug = [&](const std::string& id, const std::string& type, const std::string& prefix) {
      return R"({"id":")" + id + R"(","type":")" + type + R"(","conf":{"api-prefix":")" + prefix +
             R"(","default-datasourceid":"d","datasource":[{"id":"d","connstring":")" + dsn +
             R"(","drivername":")" + driver + R"("}],"dbres":)" + resources + "}}";
    };
    host_ = std::make_unique<HostProcess>(HostOptions{
        .files = {{"plugs/db.json", "[" + plug("db1", "db.base", "/db/") + "," + plug("db2", "db.helper", "/api/") + "]"}},
        .args = {"-cmd-addr=127.0.0.1:" + std::to_string(port_)}});
  }
  bool Start() { return host_->Start().Ok() && host_->WaitForOutput("准备启动"); }
  HostProcess& host() { return *host_; }

  // POSTs body to path (from "/"); the reply parsed (empty when it is no JSON).
  wrapper::SuperValue Post(const std::string& path, const std::string& body) {
    const std::string file = host_->File("body.json");
    std::ofstream(file, std::ios::binary) << body;
    last_ = plgtest::Curl("--retry 50 --retry-connrefused --retry-delay 0 -H 'Content-Type: application/json' "
                          "--data-binary @" + file + " 'http://127.0.0.1:" + std::to_string(port_) + path + "'")
                .out;
    return wrapper::NewSVFromBuf(last_).value;
  }
  const std::string& last() const { return last_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  uint16_t port_;
  std::unique_ptr<HostProcess> host_;
  std::string last_;
};

}  // namespace e2e
