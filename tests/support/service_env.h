// ServiceEnv(name): what scripts/services.sh wrote for one test service, read from
// $PLGHOST_TEST_SERVICES/<name>.env (KEY=VALUE lines). Without PLGHOST_TEST_SERVICES the
// service is not running and the tests that need it skip:
//
//   const auto env = testsupport::ServiceEnv("snmpd");
//   if (!env.running) GTEST_SKIP() << env.reason;
//   ASSERT_TRUE(env.error.empty()) << env.error;
//   const std::string addr = env.Get("SNMPD_ADDR");
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

struct ServiceVars {
  bool running = false;
  std::string reason;  // why not running
  std::string error;   // the services ran, but this one's file could not be read
  std::map<std::string, std::string> vars;

  std::string Get(const std::string& key) const {
    const auto it = vars.find(key);
    return it == vars.end() ? std::string() : it->second;
  }
};

inline ServiceVars ServiceEnv(std::string_view name) {
  ServiceVars env;
  const char* dir = std::getenv("PLGHOST_TEST_SERVICES");
  if (dir == nullptr || *dir == '\0') {
    env.reason = "PLGHOST_TEST_SERVICES is not set (scripts/services.sh start DIR sets up " +
                 std::string(name) + ")";
    return env;
  }
  env.running = true;
  const std::string path = std::string(dir) + "/" + std::string(name) + ".env";
  std::ifstream in(path);
  if (!in) {
    env.error = "cannot read " + path;
    return env;
  }
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && !line.empty() && line[0] != '#') env.vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

}  // namespace testsupport
